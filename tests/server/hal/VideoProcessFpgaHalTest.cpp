#include "RecordingMemAdapter.h"
#include "VideoHalTestSupport.h"
#include "VideoProcessFpgaHal.h"

#include "../LogCapture.h"

#include "Clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
using Write_t = RecordingMemAdapter::Write_t;
using Hal = VideoProcessFpgaHal;

constexpr DisplayType_e kFhd60 = DISPLAY_TYPE_1920x1080P_6000;
constexpr DisplayType_e kUhd30 = DisplayType_e(57);
constexpr DisplayType_e kUhd5994 = DisplayType_e(59);
constexpr DisplayType_e kUhd60 = DISPLAY_TYPE_3840x2160P_6000;
constexpr VideoTimingStandard_e kCta = VIDEO_TIMING_STD_CTA861;

class VideoProcessFpgaHalTest : public ::testing::Test
{
protected:
    RecordingMemAdapter m_Mem;
    Hal m_Hal{m_Mem};
};

TEST_F(VideoProcessFpgaHalTest, ClockGeneratorPairByMode)
{
    struct Case_t
    {
        const char* name;
        uint32_t mode;
        DisplayType_e in, out;
        uint32_t m, n;
    };
    const Case_t cases[] = {
        {"pass-through ignores the formats", 1, kFhd60, kUhd60, 1, 1},
        {"free-running from the output format's clock", 2, kFhd60, kUhd60, 148500000, 200000000},
        {"free-running at 59.94", 2, kFhd60, kUhd5994, 148351000, 200000000},
        {"free-running at a quarter of the base clock", 2, kUhd60, kFhd60, 37125000, 200000000},
        {"locked, same format", 0, kFhd60, kFhd60, 1, 1},
        {"locked, 1080p60 to 2160p60", 0, kFhd60, kUhd60, 4, 1},
        {"locked, 1080p60 to 2160p30", 0, kFhd60, kUhd30, 2, 1},
        {"locked, 2160p60 to 2160p59.94", 0, kUhd60, kUhd5994, 1000, 1001},
        {"any other mode locks", 7, kFhd60, kUhd60, 4, 1},
    };
    for (const Case_t& c : cases)
    {
        m_Mem.ClearRecord();
        m_Hal.SetClockGenerate(Hal::GenerateClockMode_e(c.mode), c.in, c.out, kCta, kCta);
        EXPECT_EQ(m_Mem.Writes(),
                  (std::vector<Write_t>{
                      {0x9a030, c.m}, {0x9a034, c.n}, {0x9a038, 1}, {0x9a038, 0}, {0x9a03c, c.mode}}))
            << c.name;
    }
}

TEST_F(VideoProcessFpgaHalTest, ClockGeneratorLogsTheModeAndThePair)
{
    LogCapture log("korvalen.VideoProcessFpgaHal");
    m_Hal.SetClockGenerate(Hal::GENERATE_CLOCK_LOCKED, kFhd60, kUhd60, kCta, VIDEO_TIMING_STD_CVT);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"INFO mode = 0 videoInputFormat = 42 videoOutputFormat = 60 "
                                        "videoInputTimingStd = 1 videoOutputTimingStd = 2",
                                        "INFO clockGenM = 4 clockGenN = 1"}));
}

TEST_F(VideoProcessFpgaHalTest, OutputSelectionReplacesOneChannelField)
{
    struct Case_t
    {
        uint32_t before, channel, selection, after;
    };
    const Case_t cases[] = {
        {0xffffff00, 0, 1, 0xffffff01}, {0x000000ff, 0, 0, 0x000000f0},    {0x000000ff, 1, 0, 0x0000000f},
        {0x00000003, 1, 1, 0x00000013}, {0x00000012, 0, 0x31, 0x00000031},  // the selection goes in whole
        {0x12345678, 2, 1, 0x12345678},                                     // no such channel: unchanged
    };
    for (const Case_t& c : cases)
    {
        m_Mem.SetWord(0x9a010, c.before);
        m_Mem.ClearRecord();
        m_Hal.SetVideoOutputSelection(Hal::VideoOutputChannel_e(c.channel),
                                      Hal::VideoOutputSelection_e(c.selection));
        EXPECT_EQ(m_Mem.Writes(), (std::vector<Write_t>{{0x9a010, c.after}}))
            << std::hex << c.before << " channel " << c.channel;
    }
}

TEST_F(VideoProcessFpgaHalTest, FrameRateConversionWordsKeepBit31AndStrobeBit29)
{
    struct Case_t
    {
        VideoFrameRate_e in, out;
        uint32_t kept, value, ratio;
    };
    const Case_t cases[] = {
        {VIDEO_FRAME_RATE_25, VIDEO_FRAME_RATE_50, 0x80000000, 0x80000000 | 0x40000000 | 25 | 50 << 16,
         0x205},
        {VIDEO_FRAME_RATE_60, VIDEO_FRAME_RATE_2398, 0, 0x40000000 | 60 | 24 << 16, 0x205},
        {VIDEO_FRAME_RATE_2997, VIDEO_FRAME_RATE_30, 0x80000000, 0x80000000 | 30 | 30 << 16, 5},
        {VIDEO_FRAME_RATE_24, VIDEO_FRAME_RATE_120, 0, 0x40000000 | 24 | 120 << 16, 0x505},
        {VIDEO_FRAME_RATE_NONE, VIDEO_FRAME_RATE_5994, 0, 60 | 60 << 16, 5},  // outside the list: 60
    };
    for (const Case_t& c : cases)
    {
        m_Mem.SetWord(0x97170, c.kept | 0x7fffffff);  // only bit 31 survives
        m_Mem.ClearRecord();
        m_Hal.SetFrameRateCvtInFrmBufRd(c.in, c.out);
        EXPECT_EQ(
            m_Mem.Writes(),
            (std::vector<Write_t>{{0x97170, c.value | 0x20000000}, {0x97170, c.value}, {0x97174, c.ratio}}))
            << c.in << " to " << c.out;
    }
}

TEST_F(VideoProcessFpgaHalTest, AddressesAreWrittenUpperHalfFirst)
{
    m_Hal.SetVideoFrameAddress(0x860000000);
    m_Hal.SetJpegXsReservedAddress(0x870000004);
    EXPECT_EQ(m_Mem.Writes(), (std::vector<Write_t>{
                                  {0x9a0d0, 8}, {0x9a0a0, 0x60000000}, {0x900c4, 8}, {0x900c0, 0x70000004}}));
}

TEST_F(VideoProcessFpgaHalTest, SelectionsTestPatternAndTimingAreWrittenAsGiven)
{
    m_Hal.SetTpgMode(Hal::VideoTpgMode_e(2));
    m_Hal.SetVideoInputSelection(Hal::VIDEO_INPUT_SELECTION_IP_JPEGXS);
    m_Hal.SetVideoThumbnailInputSelection(Hal::VIDEO_INPUT_SELECTION_LOCAL);
    m_Hal.SetVideoParamRegister(DistinctTiming());

    std::vector<Write_t> expected{{0x9a00c, 2}, {0x9a014, 3}, {0x9a01c, 0}};
    for (const Write_t& write : DistinctTimingWrites(0x9a050))
    {
        expected.push_back(write);
    }
    EXPECT_EQ(m_Mem.Writes(), expected);
}

TEST_F(VideoProcessFpgaHalTest, GeneratorResetIsHeld200Ms)
{
    QW::Clock::CManualScope clock;
    std::thread reset([this] { m_Hal.ResetVideoGenerator(); });
    ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(1));
    EXPECT_EQ(m_Mem.WritesTo(0x9a018), (std::vector<uint32_t>{1}));

    QW::Clock::AdvanceMs(199);
    EXPECT_EQ(QW::Clock::TimedWaiterCount(), 1U) << "still held";
    QW::Clock::AdvanceMs(1);
    reset.join();
    EXPECT_EQ(m_Mem.WritesTo(0x9a018), (std::vector<uint32_t>{1, 0}));
}
}  // namespace
