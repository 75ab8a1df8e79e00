/*
 * Models the transmitter as paged registers in which a few writes trigger actions: fetching the
 * EDID, sending a CEC frame or clearing the MIPI status. The EDID bytes live outside the register
 * pages and are reached through an offset and a data register.
 */
#include "Lt9611uxcChip.h"

#include <algorithm>

#include "CFile.h"
#include "Lt9611uxcControlHal.h"

namespace
{
using Hal = Lt9611uxcControlHal;
}  // namespace

CLt9611uxcChip::CLt9611uxcChip(std::string displayEdidFile)
    : CPagedRegisterChip(Hal::HOME_PAGE), m_EdidFile(std::move(displayEdidFile))
{
    for (uint8_t i = 0; i < 3; ++i)
        Set(Hal::CHIP_ID_PAGE, i, Hal::CHIP_ID[i]);
    Set(Hal::CEC_EDID_PAGE, 0x20, FIRMWARE_VERSION[0]);
    Set(Hal::CEC_EDID_PAGE, 0x21, FIRMWARE_VERSION[1]);
    m_Edid = Hal::PLACEHOLDER_EDID;
}

void CLt9611uxcChip::FetchEdid()
{
    ++m_EdidFetches;
    std::array<uint8_t, 256> edid{};
    int64_t got = 0;
    QW::CFile file;
    if (!m_EdidFile.empty() && file.Open(m_EdidFile, 0, 1, false))
        got = file.Read(edid.data(), edid.size());
    // The buffer starts zeroed, so a short file ends in zeros. A failed open or an empty file
    // leaves `got` at 0 and selects the placeholder.
    m_Edid = got > 0 ? edid : Hal::PLACEHOLDER_EDID;
}

bool CLt9611uxcChip::WriteRegister(uint8_t reg, uint8_t value)
{
    const uint8_t page = Page();
    if (page == Hal::CHIP_ID_PAGE && reg < 3)
        return true;  // the chip id is read only
    // The value is stored before any trigger is examined, so the handlers below can overwrite it,
    // as the CEC sender does.
    CPagedRegisterChip::WriteRegister(reg, value);
    if (page == Hal::CEC_EDID_PAGE && reg == Hal::EDID_CONTROL_REG && value == Hal::EDID_READ)
    {
        FetchEdid();
    }
    else if (page == Hal::CEC_EDID_PAGE && reg == Hal::CEC_SEND_REG && value == Hal::CEC_SEND)
    {
        // The length register can hold up to 255; the cap keeps a frame within CEC_MAX_FRAME.
        const size_t length = std::min<size_t>(Get(page, Hal::CEC_LENGTH_REG), Hal::CEC_MAX_FRAME);
        std::vector<uint8_t> frame;
        for (size_t i = 0; i < length; ++i)
            frame.push_back(Get(page, static_cast<uint8_t>(Hal::CEC_FRAME_REG + i)));
        m_CecFrames.push_back(std::move(frame));
        Set(page, reg, 0);  // sent
    }
    else if (page == Hal::MIPI_PAGE && reg == Hal::MIPI_STATUS_CLEAR_REG && value == 0x3F)
    {
        Set(page, Hal::MIPI_CRC_FIFO_STATUS_REG, 0);
    }
    return true;
}

bool CLt9611uxcChip::ReadRegister(uint8_t reg, uint8_t& value)
{
    if (Page() == Hal::CEC_EDID_PAGE && reg == Hal::EDID_DATA_REG)
    {
        // The offset is one byte and the EDID has 256, so the index cannot run past the end.
        // Reading does not advance it; the host sets the offset for each byte.
        value = m_Edid[Get(Hal::CEC_EDID_PAGE, Hal::EDID_OFFSET_REG)];
        return true;
    }
    return CPagedRegisterChip::ReadRegister(reg, value);
}

void CLt9611uxcChip::SetMipiRxStatus(uint8_t status)
{
    Set(Hal::MIPI_PAGE, Hal::MIPI_CRC_FIFO_STATUS_REG, status);
}

bool CLt9611uxcChip::IsYuv444Packed() const
{
    return Get(Hal::CEC_EDID_PAGE, Hal::PACKING_REG) != 0;
}
