/*
 * Programs the timing, pixel clock, source selection, frame-rate conversion and memory addresses
 * of the processing block. Methods that need several accesses hold m_Mutex over them, while those
 * with a single write take no lock. Only the output selection and the frame-rate control are read
 * first, because they keep bits already in the register.
 */
#include "VideoProcessFpgaHal.h"

#include "VideoPixelClock.h"

#include <algorithm>

VideoProcessFpgaHal::VideoProcessFpgaHal(IMemAdapter& mem)
    : m_Mem(mem), m_Log(log4cpp::Category::getInstance("korvalen.VideoProcessFpgaHal"))
{
}

void VideoProcessFpgaHal::SetVideoParamRegister(const IpmxCommon::VideoTimingInfo_t& timing)
{
    QW::CMutex::Guard guard(m_Mutex);
    RegisterSequence::WriteTimingWords(m_Mem, REG_OUTPUT_TIMING, timing);
}

void VideoProcessFpgaHal::SetClockGenerate(GenerateClockMode_e mode, DisplayType_e inFormat,
                                           DisplayType_e outFormat, VideoTimingStandard_e inStd,
                                           VideoTimingStandard_e outStd)
{
    m_Log.info(
        "mode = %u videoInputFormat = %u videoOutputFormat = %u videoInputTimingStd = %u "
        "videoOutputTimingStd = %u",
        mode, inFormat, outFormat, inStd, outStd);
    VideoPixelClock::Ratio_t clock;
    if (mode == GENERATE_CLOCK_PASS)
    {
        clock = {1, 1};
    }
    else if (mode == GENERATE_CLOCK_FREE_RUNNING)
    {
        // M / N is the output clock over the reference and goes in unreduced: a nominal clock of
        // 148500000 is written as 148500000 / 200000000.
        clock = {VideoPixelClock::GetNominalClock(outFormat, outStd), REFERENCE_CLOCK};
    }
    else
    {
        VideoPixelClock::GetRatio(inFormat, outFormat, inStd, outStd, clock);  // 0 / 0 without a ratio
    }
    m_Log.info("clockGenM = %u clockGenN = %u", clock.m, clock.n);

    // The ratio is worked out before the lock is taken. M and N are in place before the strobe
    // loads them, and the mode follows last.
    QW::CMutex::Guard guard(m_Mutex);
    m_Mem.Write(REG_CLOCK_GEN_M, clock.m);
    m_Mem.Write(REG_CLOCK_GEN_N, clock.n);
    RegisterSequence::Strobe(m_Mem, REG_CLOCK_GEN_LOAD);
    m_Mem.Write(REG_CLOCK_GEN_MODE, mode);
}

void VideoProcessFpgaHal::SetTpgMode(VideoTpgMode_e mode)
{
    m_Mem.Write(REG_TPG_MODE, mode);
}

void VideoProcessFpgaHal::SetVideoInputSelection(VideoInputSelection_e selection)
{
    m_Mem.Write(REG_INPUT_SELECTION, selection);
}

void VideoProcessFpgaHal::SetVideoThumbnailInputSelection(VideoInputSelection_e selection)
{
    m_Mem.Write(REG_THUMBNAIL_SELECTION, selection);
}

void VideoProcessFpgaHal::SetVideoOutputSelection(VideoOutputChannel_e channel,
                                                  VideoOutputSelection_e selection)
{
    // The selection is ORed in whole; any other channel writes the word back as read.
    uint32_t mask = 0;
    uint32_t bits = 0;
    if (channel == VIDEO_OUTPUT_CHANNEL_0)
    {
        mask = 0xfU;
        bits = selection;
    }
    else if (channel == VIDEO_OUTPUT_CHANNEL_1)
    {
        // With selection 1 on this channel a register of 0x32 becomes (0x32 & ~0xf0) | 0x10 =
        // 0x12: channel 0 keeps its 2.
        mask = 0xf0U;
        bits = uint32_t(selection) << 4;
    }
    QW::CMutex::Guard guard(m_Mutex);
    RegisterSequence::WriteMasked(m_Mem, REG_OUTPUT_SELECTION, mask, bits);
}

void VideoProcessFpgaHal::ResetVideoGenerator()
{
    QW::CMutex::Guard guard(m_Mutex);
    // The lock is held for the whole RESET_HOLD_MS, so the other locked methods wait that long
    // too.
    RegisterSequence::Pulse(m_Mem, REG_GENERATOR_RESET, RESET_HOLD_MS);
}

void VideoProcessFpgaHal::SetFrameRateCvtInFrmBufRd(VideoFrameRate_e in, VideoFrameRate_e out)
{
    const uint32_t inRate = IpmxCommon::GetTranslateFrameRate(in);
    const uint32_t outRate = IpmxCommon::GetTranslateFrameRate(out);
    uint32_t control = 0;
    uint32_t ratio = 5;
    if (inRate != outRate)
    {
        const uint32_t smaller = std::min(inRate, outRate);
        // Whole multiple of the slower rate, rounded down, with 0 in place of a division by 0: 30
        // and 60 give 2 and a ratio word of 0x205, 50 and 60 give 1 and 0x105.
        const uint32_t multiple = smaller == 0 ? 0 : std::max(inRate, outRate) / smaller;
        control = 0x40000000;  // conversion on
        ratio = (multiple << 8) | 5U;
    }

    QW::CMutex::Guard guard(m_Mutex);
    // Only bit 31 survives from the register. For 30 in and 60 out with bit 31 clear the value is
    // 0x403c001e, written first as 0x603c001e.
    const uint32_t value =
        (m_Mem.Read(REG_FRAME_RATE_CVT) & 0x80000000U) | control | inRate | (outRate << 16);
    m_Mem.Write(REG_FRAME_RATE_CVT, value | 0x20000000U);  // bit 29 takes the new value
    m_Mem.Write(REG_FRAME_RATE_CVT, value);
    m_Mem.Write(REG_FRAME_RATE_RATIO, ratio);
}

void VideoProcessFpgaHal::SetVideoFrameAddress(uint64_t address)
{
    QW::CMutex::Guard guard(m_Mutex);
    RegisterSequence::WriteAddress64(m_Mem, REG_FRAME_ADDRESS_HIGH, REG_FRAME_ADDRESS_LOW, address);
}

void VideoProcessFpgaHal::SetJpegXsReservedAddress(uint64_t address)
{
    QW::CMutex::Guard guard(m_Mutex);
    RegisterSequence::WriteAddress64(m_Mem, REG_JPEGXS_ADDRESS_HIGH, REG_JPEGXS_ADDRESS_LOW, address);
}
