#include "ExpanderChip.h"

bool CExpanderChip::WriteRegister(uint8_t reg, uint8_t value)
{
    if (reg >= REGISTERS)
        return false;
    // The input ports take no writes; the chip acknowledges them all the same.
    if (reg >= 2)
        m_Registers[reg] = value;
    return true;
}

bool CExpanderChip::ReadRegister(uint8_t reg, uint8_t& value)
{
    if (reg >= REGISTERS)
        return false;
    if (reg >= 2)
    {
        value = m_Registers[reg];
        return true;
    }
    const uint8_t inputs = m_Registers[6 + reg];
    const uint8_t pins = static_cast<uint8_t>((m_Levels[reg] & inputs) | (m_Registers[2 + reg] & ~inputs));
    value = static_cast<uint8_t>(pins ^ m_Registers[4 + reg]);
    return true;
}

void CExpanderChip::SetPinLevel(unsigned pin, bool high)
{
    if (pin >= 16)
        return;
    const uint8_t bit = static_cast<uint8_t>(1u << (pin % 8));
    uint8_t& bank = m_Levels[pin / 8];
    bank = high ? static_cast<uint8_t>(bank | bit) : static_cast<uint8_t>(bank & ~bit);
}
