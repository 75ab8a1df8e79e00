#pragma once

#include <array>
#include <cstdint>

#include "ChipModel.h"

// The RGB LED driver of a front-panel indicator: registers 0x00..0x3F. Writing 0xFF to 0x3F resets
// the chip (every register 0, outputs off); 0x40 in register 0x00 enables it; 0x16..0x1E hold the
// PWM duty of its nine outputs. Registers beyond 0x3F are not acknowledged.
class CLedDriverChip : public CChipModel
{
public:
    static constexpr uint8_t REG_ENABLE = 0x00;
    static constexpr uint8_t ENABLE_BIT = 0x40;
    static constexpr uint8_t REG_PWM_FIRST = 0x16;
    static constexpr uint8_t OUTPUTS = 9;
    static constexpr uint8_t REG_RESET = 0x3F;
    static constexpr uint8_t RESET_VALUE = 0xFF;

    bool WriteRegister(uint8_t reg, uint8_t value) override;
    bool ReadRegister(uint8_t reg, uint8_t& value) override;

    uint8_t Get(uint8_t reg) const { return reg <= REG_RESET ? m_Registers[reg] : 0; }
    bool IsEnabled() const { return (m_Registers[REG_ENABLE] & ENABLE_BIT) != 0; }
    // The duty an output shows: 0 while the chip is not enabled.
    uint8_t Duty(unsigned output) const;
    // Chip resets seen so far.
    unsigned Resets() const { return m_Resets; }

private:
    std::array<uint8_t, REG_RESET + 1> m_Registers{};
    unsigned m_Resets = 0;
};
