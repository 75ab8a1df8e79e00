#pragma once

#include <array>
#include <cstdint>

#include "ChipModel.h"

// A chip of 256 pages of 8-bit registers. Register 0xFF of every page selects the page (and reads
// back the page selected); register 0xEE of the home page is the enter flag that a driver sets to 1
// before it uses any other page and clears when it leaves. Every other register holds what was
// last written (0 at start). Chips with registers of their own meaning derive from it.
class CPagedRegisterChip : public CChipModel
{
public:
    static constexpr uint8_t PAGE_SELECT_REG = 0xFF;
    static constexpr uint8_t ENTER_REG = 0xEE;

    explicit CPagedRegisterChip(uint8_t homePage);

    bool WriteRegister(uint8_t reg, uint8_t value) override;
    bool ReadRegister(uint8_t reg, uint8_t& value) override;

    uint8_t HomePage() const { return m_HomePage; }
    uint8_t Page() const { return m_Page; }
    bool IsEntered() const { return Get(m_HomePage, ENTER_REG) != 0; }
    // A register of any page, without the page selection (tests, and a chip's own values).
    uint8_t Get(uint8_t page, uint8_t reg) const { return m_Registers[page][reg]; }
    void Set(uint8_t page, uint8_t reg, uint8_t value) { m_Registers[page][reg] = value; }

private:
    const uint8_t m_HomePage;
    uint8_t m_Page;
    std::array<std::array<uint8_t, 256>, 256> m_Registers{};
};
