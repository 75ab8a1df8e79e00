#include "Nca9555ControlHal.h"

#include "CThread.h"

namespace
{
constexpr uint8_t kPinsPerBank = 8;
constexpr uint8_t kPinsPerExpander = 16;

uint8_t BankRegister(uint8_t firstReg, uint8_t pin) { return static_cast<uint8_t>(firstReg + pin / kPinsPerBank); }
uint8_t BankBit(uint8_t pin) { return static_cast<uint8_t>(1u << (pin % kPinsPerBank)); }
}  // namespace

Nca9555ControlHal::Nca9555ControlHal(I2cCommunicator& expanderB, I2cCommunicator& expanderA, GpioController& gpio)
    : m_Log(log4cpp::Category::getInstance("kvz.Nca9555ControlHal")),
      m_ExpanderB(expanderB),
      m_ExpanderA(expanderA),
      m_Gpio(gpio)
{
}

Nca9555ControlHal::~Nca9555ControlHal() = default;

int Nca9555ControlHal::Nca9555WriteRegister(I2cCommunicator& i2c, uint8_t address, uint8_t reg, uint8_t value)
{
    return i2c.I2cWriteRegister(address, reg, value);
}

int Nca9555ControlHal::Nca9555ReadRegister(I2cCommunicator& i2c, uint8_t address, uint8_t reg, uint8_t* value)
{
    return i2c.I2cReadRegister(address, reg, value);
}

int Nca9555ControlHal::ChangeBit(I2cCommunicator& i2c, uint8_t address, uint8_t reg, uint8_t pin, bool set)
{
    if (pin >= kPinsPerExpander)
        return -1;
    const uint8_t bankReg = BankRegister(reg, pin);
    // A failed read leaves the scratch byte as it was; the write goes out all the same.
    uint8_t value = 0;
    Nca9555ReadRegister(i2c, address, bankReg, &value);
    value = set ? static_cast<uint8_t>(value | BankBit(pin)) : static_cast<uint8_t>(value & ~BankBit(pin));
    return Nca9555WriteRegister(i2c, address, bankReg, value);
}

int Nca9555ControlHal::Nca9555SetIo(I2cCommunicator& i2c, uint8_t address, uint8_t pin, PortInOut_e inOut)
{
    return ChangeBit(i2c, address, REG_CONFIG_0, pin, inOut != PORT_OUTPUT);
}

int Nca9555ControlHal::Nca9555WriteIo(I2cCommunicator& i2c, uint8_t address, uint8_t pin, uint8_t value)
{
    return ChangeBit(i2c, address, REG_OUTPUT_0, pin, (value & 1u) != 0);
}

uint8_t Nca9555ControlHal::Nca9555ReadIo(I2cCommunicator& i2c, uint8_t address, uint8_t pin)
{
    if (pin >= kPinsPerExpander)
        return 0;
    uint8_t value = 0;
    Nca9555ReadRegister(i2c, address, BankRegister(REG_INPUT_0, pin), &value);
    return (value & BankBit(pin)) != 0 ? 1 : 0;
}

int Nca9555ControlHal::Nca9555InvertIo(I2cCommunicator& i2c, uint8_t address, uint8_t pin)
{
    if (pin >= kPinsPerExpander)
        return -1;
    const uint8_t reg = BankRegister(REG_POLARITY_0, pin);
    uint8_t value = 0;
    Nca9555ReadRegister(i2c, address, reg, &value);
    return Nca9555WriteRegister(i2c, address, reg, static_cast<uint8_t>(value ^ BankBit(pin)));
}

bool Nca9555ControlHal::Locate(Nca9555PortId_e id, I2cCommunicator*& i2c, uint8_t& address, uint8_t& pin)
{
    if (id > NCA9555_PORT_MAX)
    {
        m_Log.error("%s port id %u is out of range", "Nca9555ControlHal", unsigned(id));
        return false;
    }
    const bool onA = id < kPinsPerExpander;
    i2c = onA ? &m_ExpanderA : &m_ExpanderB;
    address = onA ? EXPANDER_A_ADDR : EXPANDER_B_ADDR;
    pin = static_cast<uint8_t>(id % kPinsPerExpander);
    return true;
}

int Nca9555ControlHal::SetPortIo(Nca9555PortId_e id, PortInOut_e inOut)
{
    I2cCommunicator* i2c = nullptr;
    uint8_t address = 0;
    uint8_t pin = 0;
    return Locate(id, i2c, address, pin) ? Nca9555SetIo(*i2c, address, pin, inOut) : -1;
}

int Nca9555ControlHal::SetPortValue(Nca9555PortId_e id, uint8_t value)
{
    I2cCommunicator* i2c = nullptr;
    uint8_t address = 0;
    uint8_t pin = 0;
    return Locate(id, i2c, address, pin) ? Nca9555WriteIo(*i2c, address, pin, value) : -1;
}

uint8_t Nca9555ControlHal::GetPortValue(Nca9555PortId_e id)
{
    I2cCommunicator* i2c = nullptr;
    uint8_t address = 0;
    uint8_t pin = 0;
    return Locate(id, i2c, address, pin) ? Nca9555ReadIo(*i2c, address, pin) : 0;
}

void Nca9555ControlHal::SetAccessWindow(bool open)
{
    m_Gpio.SetValue(ACCESS_WINDOW_EMIO_NUM, GpioController::GPIO_PIN_TYPE_EMIO, open);
}

bool Nca9555ControlHal::InitIo()
{
    m_Log.debug("%s", "InitIo");
    for (const Nca9555PortId_e id : {NCA9555_PORT_HDBT_MODE_7, NCA9555_PORT_HDBT_MODE_6, NCA9555_PORT_HDBT_MODE_5,
                                     NCA9555_PORT_12, NCA9555_PORT_HDBT_MODE_16, NCA9555_PORT_RS232_ENABLE,
                                     NCA9555_PORT_PSE_SWITCH})
    {
        SetPortIo(id, PORT_OUTPUT);
    }
    SetPortValue(NCA9555_PORT_PSE_SWITCH, 0);
    SetPortIo(NCA9555_PORT_PSE_MODE, PORT_OUTPUT);

    SetAccessWindow(true);
    SetPortValue(NCA9555_PORT_HDBT_MODE_7, 1);
    SetPortValue(NCA9555_PORT_HDBT_MODE_6, 0);
    SetPortValue(NCA9555_PORT_12, 0);
    SetPortValue(NCA9555_PORT_HDBT_MODE_5, 0);
    SetPortValue(NCA9555_PORT_HDBT_MODE_16, 0);
    SetPortValue(NCA9555_PORT_RS232_ENABLE, 0);
    SetAccessWindow(false);

    m_Gpio.SetValue(RESET_MIO_NUM, GpioController::GPIO_PIN_TYPE_MIO, false);
    QW::CThread::Sleep(RESET_PULSE_MS);
    m_Gpio.SetValue(RESET_MIO_NUM, GpioController::GPIO_PIN_TYPE_MIO, true);
    QW::CThread::Sleep(RESET_PULSE_MS);
    m_Gpio.SetValue(RESET_MIO_NUM, GpioController::GPIO_PIN_TYPE_MIO, false);
    return true;
}

void Nca9555ControlHal::SetHdbtRxMode()
{
    SetAccessWindow(true);
    SetPortValue(NCA9555_PORT_HDBT_MODE_7, 1);
    SetPortValue(NCA9555_PORT_HDBT_MODE_6, 0);
    SetPortValue(NCA9555_PORT_HDBT_MODE_5, 0);
    SetPortValue(NCA9555_PORT_HDBT_MODE_16, 0);
    SetAccessWindow(false);
}

void Nca9555ControlHal::SetHdbtTxMode()
{
    SetAccessWindow(true);
    SetPortValue(NCA9555_PORT_HDBT_MODE_7, 0);
    SetPortValue(NCA9555_PORT_HDBT_MODE_6, 1);
    SetPortValue(NCA9555_PORT_HDBT_MODE_5, 1);
    SetPortValue(NCA9555_PORT_HDBT_MODE_16, 1);
    SetAccessWindow(false);
}

void Nca9555ControlHal::PseModeSelect(PseMode_e mode) { SetPortValue(NCA9555_PORT_PSE_MODE, mode != 0 ? 1 : 0); }

void Nca9555ControlHal::PseSwitch(Enable_e enable) { SetPortValue(NCA9555_PORT_PSE_SWITCH, enable == ENABLE ? 1 : 0); }

void Nca9555ControlHal::EnableRs232() { SetPortValue(NCA9555_PORT_RS232_ENABLE, 1); }
