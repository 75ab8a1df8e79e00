#pragma once

#include "IMemAdapter.h"
#include "RegisterSequence.h"

#include "CMutex.h"

#include <log4cpp/Category.hh>

#include <cstdint>

// The FPGA video input block: input configuration, input video clock, input picture timing, and
// the JPEG XS video clock generator that clock recovery programs.
class VideoInputFpgaHal
{
public:
    // Input configuration word; the input controller chooses the values, written unchanged.
    enum VideoCfg_e : uint32_t
    {
    };

    static constexpr uint32_t REG_VIDEO_INPUT_CFG = 0x9002c;
    static constexpr uint32_t REG_VIDEO_CLOCK_CFG = 0x90030;
    static constexpr uint32_t REG_PICTURE_TIMING = 0x90150;  // ten words
    static constexpr uint32_t REG_JPEG_CLOCK_M = 0x91a30;
    static constexpr uint32_t REG_JPEG_CLOCK_N = 0x91a34;
    static constexpr uint32_t REG_JPEG_CLOCK_SELECT = 0x91a38;  // bit 0 loads M, N and the select

    explicit VideoInputFpgaHal(IMemAdapter& mem);

    void SetVideoInputRegister(VideoCfg_e value);
    // Bits 4-11 of the input clock configuration take the value's low 8 bits.
    void SetVideoClockCfg(uint32_t value);
    void SetVideoPictureRegister(const IpmxCommon::VideoTimingInfo_t& timing);
    // Loads the JPEG XS video clock: M, N, then the divider select with the load bit set and
    // cleared.
    void SetJpegVideoClock(uint32_t m, uint32_t n, uint32_t select);

private:
    log4cpp::Category& m_Log;
    IMemAdapter& m_Mem;
    // Keeps each read-modify-write and each register series whole; taken outside the window's lock.
    QW::CMutex m_Mutex{"VideoInputFpgaHal"};
};
