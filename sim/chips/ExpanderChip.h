#pragma once

#include <array>
#include <cstdint>

#include "ChipModel.h"

// A 16-bit I2C I/O expander: registers 0 and 1 input ports, 2 and 3 output ports, 4 and 5 polarity
// inversion, 6 and 7 configuration (bit 1 input). An input register shows, bit by bit, the output
// bit of an output pin and the outside level of an input pin (high unless a test pulls it low),
// inverted where the polarity bit is set. Registers beyond 7 are not acknowledged.
class CExpanderChip : public CChipModel
{
public:
    static constexpr uint8_t REGISTERS = 8;

    bool WriteRegister(uint8_t reg, uint8_t value) override;
    bool ReadRegister(uint8_t reg, uint8_t& value) override;

    uint8_t Get(uint8_t reg) const { return reg < REGISTERS ? m_Registers[reg] : 0; }
    // The level outside drives on an input pin (0..15).
    void SetPinLevel(unsigned pin, bool high);

private:
    // Power-on: outputs high, no inversion, every pin an input.
    std::array<uint8_t, REGISTERS> m_Registers{0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF};
    std::array<uint8_t, 2> m_Levels{0xFF, 0xFF};
};
