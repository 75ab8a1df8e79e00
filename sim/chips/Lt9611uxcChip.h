#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "PagedRegisterChip.h"

// The LT9611UXC MIPI-to-HDMI transmitter (home page 0x80): its chip id on page 0x81; on page 0xB0
// the firmware version, the CEC sender (0x41 length, frame from 0x42, 0x24 = 0x40 sends), the
// packing switch and the EDID port (0x0B = 0x10 fetches the display's EDID, 0x0A takes the offset,
// 0xB0 answers the byte); on page 0xD0 the MIPI receive status (0x97, cleared by 0x0A = 0x3F) and
// the timing registers.
//
// The display is the EDID file at a board path (a shorter file is padded with zeros, a longer one
// cut at 256 bytes); without a readable, non-empty file the chip answers its placeholder EDID, as
// the chip does with no display behind it. The file is read afresh at every fetch.
class CLt9611uxcChip : public CPagedRegisterChip
{
public:
    static constexpr uint8_t FIRMWARE_VERSION[2] = {0x00, 0x10};  // 0x20 low, 0x21 high: 1.0.0

    explicit CLt9611uxcChip(std::string displayEdidFile);

    bool WriteRegister(uint8_t reg, uint8_t value) override;
    bool ReadRegister(uint8_t reg, uint8_t& value) override;

    // Every CEC frame sent so far, header included.
    const std::vector<std::vector<uint8_t>>& SentCecFrames() const { return m_CecFrames; }
    // Errors the MIPI receiver reports in 0x97 of page 0xD0 until they are cleared.
    void SetMipiRxStatus(uint8_t status);
    bool IsYuv444Packed() const;
    // How many EDID fetches the chip was asked for.
    unsigned EdidFetches() const { return m_EdidFetches; }
    const std::string& DisplayEdidFile() const { return m_EdidFile; }

private:
    void FetchEdid();

    const std::string m_EdidFile;
    std::array<uint8_t, 256> m_Edid{};
    std::vector<std::vector<uint8_t>> m_CecFrames;
    unsigned m_EdidFetches = 0;
};
