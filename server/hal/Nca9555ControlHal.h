#pragma once

#include <cstdint>

#include <log4cpp/Category.hh>

#include "GpioController.h"
#include "I2cCommunicator.h"

// Two 16-bit I2C I/O expanders that switch the HDBaseT link chip between receive and transmit
// mode, select and switch PoE PSE power and enable the RS-232 transceiver. Port ids 0..15 are
// expander A (0x20), 16..31 expander B (0x21); each bit change is a read-modify-write of one
// register. Bus failures are printed by the bus layer and otherwise ignored.
class Nca9555ControlHal
{
public:
    static constexpr uint8_t EXPANDER_A_ADDR = 0x20;
    static constexpr uint8_t EXPANDER_B_ADDR = 0x21;
    // Registers: input ports 0 and 1, output ports, polarity inversion, configuration (1 input).
    static constexpr uint8_t REG_INPUT_0 = 0;
    static constexpr uint8_t REG_OUTPUT_0 = 2;
    static constexpr uint8_t REG_POLARITY_0 = 4;
    static constexpr uint8_t REG_CONFIG_0 = 6;
    // EMIO 18 is high around expander writes; MIO 24 is pulsed after the set-up.
    static constexpr unsigned ACCESS_WINDOW_EMIO_NUM = 18;
    static constexpr unsigned RESET_MIO_NUM = 24;
    static constexpr uint32_t RESET_PULSE_MS = 100;

    enum Nca9555PortId_e : uint8_t
    {
        NCA9555_PORT_HDBT_MODE_5 = 5,
        NCA9555_PORT_HDBT_MODE_6 = 6,
        NCA9555_PORT_HDBT_MODE_7 = 7,
        NCA9555_PORT_12 = 12,
        NCA9555_PORT_HDBT_MODE_16 = 16,
        NCA9555_PORT_RS232_ENABLE = 18,
        NCA9555_PORT_PSE_SWITCH = 21,
        NCA9555_PORT_PSE_MODE = 22,
        NCA9555_PORT_MAX = 31,
    };
    // Written as the configuration bit.
    enum PortInOut_e : uint8_t
    {
        PORT_OUTPUT = 0,
        PORT_INPUT = 1,
    };
    enum PseMode_e : uint8_t
    {
        PSE_MODE_0 = 0,
        PSE_MODE_1 = 1,
    };
    enum Enable_e : uint8_t
    {
        DISABLE = 0,
        ENABLE = 1,
    };

    // The first bus object reaches expander B, the second expander A.
    Nca9555ControlHal(I2cCommunicator& expanderB, I2cCommunicator& expanderA, GpioController& gpio);
    virtual ~Nca9555ControlHal();

    int Nca9555WriteRegister(I2cCommunicator& i2c, uint8_t address, uint8_t reg, uint8_t value);
    int Nca9555ReadRegister(I2cCommunicator& i2c, uint8_t address, uint8_t reg, uint8_t* value);
    // Pins 0..15 of one expander; each a read-modify-write of the pin's bit.
    int Nca9555SetIo(I2cCommunicator& i2c, uint8_t address, uint8_t pin, PortInOut_e inOut);
    int Nca9555WriteIo(I2cCommunicator& i2c, uint8_t address, uint8_t pin, uint8_t value);
    // The pin's input bit, 0 or 1.
    uint8_t Nca9555ReadIo(I2cCommunicator& i2c, uint8_t address, uint8_t pin);
    int Nca9555InvertIo(I2cCommunicator& i2c, uint8_t address, uint8_t pin);

    int SetPortIo(Nca9555PortId_e id, PortInOut_e inOut);
    // Output bit = bit 0 of value.
    int SetPortValue(Nca9555PortId_e id, uint8_t value);
    uint8_t GetPortValue(Nca9555PortId_e id);

    bool InitIo();
    void SetHdbtRxMode();
    void SetHdbtTxMode();
    void PseModeSelect(PseMode_e mode);
    // 1 switches on, any other value off.
    void PseSwitch(Enable_e enable);
    void EnableRs232();

private:
    // The expander, its bus and its pin (0..15) of a port id; ids above 31 are refused.
    bool Locate(Nca9555PortId_e id, I2cCommunicator*& i2c, uint8_t& address, uint8_t& pin);
    // Sets or clears one bit of the register that holds the pin's bank (reg for pins 0..7, reg + 1
    // for 8..15).
    int ChangeBit(I2cCommunicator& i2c, uint8_t address, uint8_t reg, uint8_t pin, bool set);
    void SetAccessWindow(bool open);

    log4cpp::Category& m_Log;
    I2cCommunicator& m_ExpanderB;
    I2cCommunicator& m_ExpanderA;
    GpioController& m_Gpio;
};
