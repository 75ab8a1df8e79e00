#pragma once

#include <cstdint>

#include <log4cpp/Category.hh>

#include "I2cCommunicator.h"

// The front-panel RGB indicators: one LED driver chip per indicator on I2C bus 1, lit in one colour
// channel with a brightness in percent. Every call starts from a reset chip, so only the colour
// asked for is lit afterwards. The calls report the result of their last register write only.
class I2cLedController
{
public:
    // Index 3 and any above it are the last indicator (the enumerations hold any int).
    enum LedIndex_e : int
    {
        LED_IR_IN = 0,
        LED_IR_OUT = 1,
        LED_USB1 = 2,
        LED_USB2 = 3,
    };
    // Three colour channels; any value above 2 is the third.
    enum LedColor_e : int
    {
        LED_COLOR_0 = 0,
        LED_COLOR_1 = 1,
        LED_COLOR_2 = 2,
    };

    static constexpr uint16_t LED_IR_IN_IIC_ADDR = 0x35;
    static constexpr uint16_t LED_IR_OUT_IIC_ADDR = 0x33;
    static constexpr uint16_t LED_USB1_IIC_ADDR = 0x34;
    static constexpr uint16_t LED_USB2_IIC_ADDR = 0x32;

    // Writing 0xFF resets the chip (every output off); 0x40 into the enable register enables it.
    static constexpr uint8_t REG_RESET = 0x3F;
    static constexpr uint8_t RESET_VALUE = 0xFF;
    static constexpr uint8_t REG_ENABLE = 0x00;
    static constexpr uint8_t ENABLE_VALUE = 0x40;
    // The nine PWM duty registers 0x16..0x1E; colour c drives 0x16 + c, 0x19 + c and 0x1C + c.
    static constexpr uint8_t REG_PWM_FIRST = 0x16;

    explicit I2cLedController(I2cCommunicator& i2c);

    int TurnLedOn(LedIndex_e index, LedColor_e colour, int percent);
    int TurnLedOff(LedIndex_e index);
    // Index 3 and any above it address the last chip.
    uint16_t GetLedI2cAddr(LedIndex_e index);

private:
    I2cCommunicator& m_I2c;
    log4cpp::Category& m_Log;
};
