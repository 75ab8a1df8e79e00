#pragma once

#include "IMemAdapter.h"
#include "IpmxCommon.h"
#include "RegisterSequence.h"

#include "CMutex.h"
#include "FormatTypes.h"

#include <log4cpp/Category.hh>

#include <cstdint>

// The FPGA video processing block: output timing generator and its pixel-clock generator, test
// pattern, input, thumbnail and output source selection, generator reset, frame-rate conversion in
// the frame-buffer read, and the frame-buffer and JPEG XS memory addresses.
class VideoProcessFpgaHal
{
public:
    // Source of the pixel-clock generator.
    enum GenerateClockMode_e : uint32_t
    {
        GENERATE_CLOCK_LOCKED = 0,        // the input clock times the ratio of the pixel rates
        GENERATE_CLOCK_PASS = 1,          // the input clock unchanged
        GENERATE_CLOCK_FREE_RUNNING = 2,  // the output format's own clock from the 200 MHz reference
    };
    // Test-pattern mode; values chosen by the processing controller, written unchanged.
    enum VideoTpgMode_e : uint32_t
    {
    };
    // Source codes of the processing and thumbnail paths, written unchanged.
    enum VideoInputSelection_e : uint32_t
    {
        VIDEO_INPUT_SELECTION_LOCAL = 0,
        VIDEO_INPUT_SELECTION_TPG = 2,
        VIDEO_INPUT_SELECTION_IP_JPEGXS = 3,
        VIDEO_INPUT_SELECTION_IP_VCU = 4,
    };
    // Source of an encoder output channel, written unchanged into its 4-bit field.
    enum VideoOutputSelection_e : uint32_t
    {
        VIDEO_OUTPUT_SELECTION_SCALED = 0,
        VIDEO_OUTPUT_SELECTION_DIRECT = 1,
    };
    enum VideoOutputChannel_e : uint32_t
    {
        VIDEO_OUTPUT_CHANNEL_0 = 0,  // bits 0-3 of the output selection
        VIDEO_OUTPUT_CHANNEL_1 = 1,  // bits 4-7
    };

    static constexpr uint32_t REG_TPG_MODE = 0x9a00c;
    static constexpr uint32_t REG_OUTPUT_SELECTION = 0x9a010;
    static constexpr uint32_t REG_INPUT_SELECTION = 0x9a014;
    static constexpr uint32_t REG_GENERATOR_RESET = 0x9a018;
    static constexpr uint32_t REG_THUMBNAIL_SELECTION = 0x9a01c;
    static constexpr uint32_t REG_CLOCK_GEN_M = 0x9a030;
    static constexpr uint32_t REG_CLOCK_GEN_N = 0x9a034;
    static constexpr uint32_t REG_CLOCK_GEN_LOAD = 0x9a038;
    static constexpr uint32_t REG_CLOCK_GEN_MODE = 0x9a03c;
    static constexpr uint32_t REG_OUTPUT_TIMING = 0x9a050;  // ten words
    static constexpr uint32_t REG_FRAME_ADDRESS_LOW = 0x9a0a0;
    static constexpr uint32_t REG_FRAME_ADDRESS_HIGH = 0x9a0d0;
    static constexpr uint32_t REG_JPEGXS_ADDRESS_LOW = 0x900c0;
    static constexpr uint32_t REG_JPEGXS_ADDRESS_HIGH = 0x900c4;
    static constexpr uint32_t REG_FRAME_RATE_CVT = 0x97170;
    static constexpr uint32_t REG_FRAME_RATE_RATIO = 0x97174;
    static constexpr uint32_t REFERENCE_CLOCK = 200000000;
    static constexpr uint64_t RESET_HOLD_MS = 200;

    explicit VideoProcessFpgaHal(IMemAdapter& mem);

    void SetVideoParamRegister(const IpmxCommon::VideoTimingInfo_t& timing);
    // Programs the pixel-clock generator's M / N for the mode and loads it, then the mode.
    void SetClockGenerate(GenerateClockMode_e mode, DisplayType_e inFormat, DisplayType_e outFormat,
                          VideoTimingStandard_e inStd, VideoTimingStandard_e outStd);
    void SetTpgMode(VideoTpgMode_e mode);
    void SetVideoInputSelection(VideoInputSelection_e selection);
    void SetVideoThumbnailInputSelection(VideoInputSelection_e selection);
    // Replaces one channel's 4-bit field; any other channel writes the register back unchanged.
    void SetVideoOutputSelection(VideoOutputChannel_e channel, VideoOutputSelection_e selection);
    // Holds the generator in reset for 200 ms (blocks the caller).
    void ResetVideoGenerator();
    void SetFrameRateCvtInFrmBufRd(VideoFrameRate_e in, VideoFrameRate_e out);
    void SetVideoFrameAddress(uint64_t address);
    void SetJpegXsReservedAddress(uint64_t address);

private:
    IMemAdapter& m_Mem;
    log4cpp::Category& m_Log;
    // Keeps each read-modify-write and each register series whole; taken outside the window's lock.
    QW::CMutex m_Mutex{"VideoProcessFpgaHal"};
};
