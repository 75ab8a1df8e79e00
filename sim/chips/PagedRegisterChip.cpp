/*
 * Stores registers by page and directs each access to the page last selected through 0xFF.
 */
#include "PagedRegisterChip.h"

CPagedRegisterChip::CPagedRegisterChip(uint8_t homePage) : m_HomePage(homePage), m_Page(homePage) {}

bool CPagedRegisterChip::WriteRegister(uint8_t reg, uint8_t value)
{
    // The selection lives in m_Page alone, so Get on register 0xFF does not show it.
    if (reg == PAGE_SELECT_REG)
        m_Page = value;
    else
        m_Registers[m_Page][reg] = value;
    return true;
}

bool CPagedRegisterChip::ReadRegister(uint8_t reg, uint8_t& value)
{
    value = reg == PAGE_SELECT_REG ? m_Page : m_Registers[m_Page][reg];
    return true;
}
