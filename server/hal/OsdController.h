#pragma once

#include "FpgaMemAdapter.h"

#include "CFile.h"
#include "CMappedMem.h"
#include "CSlice.h"

#include <log4cpp/Category.hh>

#include <atomic>
#include <cstdint>
#include <string>

class Lt8668sxControlHal;

// The hardware side of the on-screen display: the OSD bitmap area in physical memory with the
// FPGA registers that describe a one-byte-per-pixel bitmap in it. The text overlay itself is drawn
// by the HDMI receiver chip, reached through its Lt8668sxControlHal.
class OsdController
{
public:
    static constexpr const char* MEM_DEV = "/dev/mem";
    static constexpr uint64_t OSD_BITMAP_DDR_BASE = 0x878C00000ULL;
    static constexpr uint32_t OSD_BITMAP_DDR_SIZE = 0x900000;
    static constexpr uint32_t MAX_WIDTH = 4096;
    static constexpr uint32_t MAX_HEIGHT = 2160;
    static constexpr uint32_t MAX_STRIDE = 4096;
    static constexpr uint32_t STRIDE_ALIGN = 16;

    static constexpr uint32_t REG_OSD_INIT = 0x9A150;  // written 0 when the controller is built
    static constexpr uint32_t REG_PARAM0 = 0x9A160;
    static constexpr uint32_t REG_PARAM1 = 0x9A164;
    static constexpr uint32_t REG_WIDTH = 0x9A168;
    static constexpr uint32_t REG_HEIGHT = 0x9A16C;
    static constexpr uint32_t REG_CONTROL = 0x9A170;
    static constexpr uint32_t REG_STRIDE = 0x9A17C;

    struct Config_t
    {
        uint8_t control = 0;  // to 0x9A170, zero-extended
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t stride = 0;  // bytes per source row
        uint32_t param0 = 0;  // to 0x9A160, unchanged
        uint32_t param1 = 0;  // to 0x9A164, unchanged
    };

    explicit OsdController(Lt8668sxControlHal& chip);
    ~OsdController();
    OsdController(const OsdController&) = delete;
    OsdController& operator=(const OsdController&) = delete;

    // Switches the receiver chip's text overlay on or off.
    void EnableDisplay(bool on);
    // Hands the overlay the unit's address as dotted IPv4 text.
    void SetOverlayIpAddr(const std::string& address) const;

    // Limits the size to 4096 x 2160 and the destination stride (the source stride rounded up to
    // 16) to 4096, programs the bitmap registers and keeps the limited values; returns the source
    // stride.
    uint32_t Configure(const Config_t& config);
    // Copies a bottom-up bitmap of the configured size into the area, its first row into the last
    // destination row, padding each row with 0; returns the rows written (0 without a
    // configuration or without the area). Nothing beyond the bitmap is read and nothing beyond
    // the area written.
    uint32_t UpdateBmpBuffer(const QW::CSlice<unsigned char>& bitmap);

    // Destination stride of a source stride: rounded up to 16, at most 4096.
    static uint32_t GetDstStride(uint32_t srcStride);

private:
    QW::CFile m_MemDev;
    QW::CMappedMem m_Mapping;
    Lt8668sxControlHal& m_Lt8668sx;
    FpgaMemAdapter* m_Fpga;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    uint32_t m_SrcStride = 0;
    log4cpp::Category& m_Log;
    std::atomic<bool> m_UnmappedLogged{false};
};
