/*
 * Keeps 64 registers in an array, the last of which takes the reset command instead of storing its
 * value.
 */
#include "LedDriverChip.h"

bool CLedDriverChip::WriteRegister(uint8_t reg, uint8_t value)
{
    if (reg > REG_RESET)
        return false;
    if (reg == REG_RESET)
    {
        if (value == RESET_VALUE)
        {
            m_Registers.fill(0);
            ++m_Resets;
        }
        // Other values are acknowledged but not stored, so 0x3F reads back 0.
        return true;
    }
    m_Registers[reg] = value;
    return true;
}

bool CLedDriverChip::ReadRegister(uint8_t reg, uint8_t& value)
{
    if (reg > REG_RESET)
        return false;
    value = m_Registers[reg];
    return true;
}

uint8_t CLedDriverChip::Duty(unsigned output) const
{
    // Output 8, the last, reads register 0x1E.
    return output < OUTPUTS && IsEnabled() ? m_Registers[REG_PWM_FIRST + output] : 0;
}
