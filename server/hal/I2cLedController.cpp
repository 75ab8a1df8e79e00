#include "I2cLedController.h"

#include <algorithm>

I2cLedController::I2cLedController(I2cCommunicator& i2c)
    : m_I2c(i2c), m_Log(log4cpp::Category::getInstance("kvz.ledcontroller"))
{
}

uint16_t I2cLedController::GetLedI2cAddr(LedIndex_e index)
{
    switch (index)
    {
    case LED_IR_IN:
        return LED_IR_IN_IIC_ADDR;
    case LED_IR_OUT:
        return LED_IR_OUT_IIC_ADDR;
    case LED_USB1:
        return LED_USB1_IIC_ADDR;
    default:
        return LED_USB2_IIC_ADDR;
    }
}

int I2cLedController::TurnLedOn(LedIndex_e index, LedColor_e colour, int percent)
{
    const uint16_t address = GetLedI2cAddr(index);
    m_I2c.I2cWriteRegister(address, REG_RESET, RESET_VALUE);
    m_I2c.I2cWriteRegister(address, REG_ENABLE, ENABLE_VALUE);
    // Rounded up, so any brightness above 0 % lights the LED.
    const int duty = (std::clamp(percent, 0, 100) * 255 + 99) / 100;
    const unsigned channel = std::min<unsigned>(static_cast<unsigned>(colour), LED_COLOR_2);
    int result = 0;
    for (unsigned output = 0; output < 3; ++output)
    {
        result = m_I2c.I2cWriteRegister(address, static_cast<uint8_t>(REG_PWM_FIRST + channel + 3 * output),
                                        static_cast<uint8_t>(duty));
    }
    return result;
}

int I2cLedController::TurnLedOff(LedIndex_e index)
{
    return m_I2c.I2cWriteRegister(GetLedI2cAddr(index), REG_RESET, RESET_VALUE);
}
