#include "IpmxDecoder.h"

#include "IpmxCommon.h"
#include "JpegXsTestSupport.h"

#include "../LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Write_t = RecordingMemAdapter::Write_t;

constexpr uint32_t kCore = 0x95000;
const std::vector<Write_t> kReset = {{0x91880, 0}, {0x91880, 1}, {0x91884, 0},
                                     {0x91884, 1}, {0x91880, 0}, {0x91884, 0}};

class IpmxDecoderTest : public ::testing::Test, public JpegXsBench
{
protected:
    // A 2160p60 4:2:0 8-bit stream, CTA-861 timing.
    void SetUhdStream()
    {
        m_Decoder.SetNativeFormat(DISPLAY_TYPE_3840x2160P_6000);
        m_Decoder.SetNativeTimingStd(VIDEO_TIMING_STD_CTA861);
        m_Decoder.SetNativeChromaFormat(VIDEO_CHROMA_YCBCR420);
        m_Decoder.SetNativeColorDepth(VIDEO_COLOR_DEPTH_8);
    }
    // A locked core receiving a 4:2:2 10-bit 1080p60 stream without errors.
    void SetDecodingCore()
    {
        m_Mem.SetWord(0x96000, 1920);
        m_Mem.SetWord(0x96004, 1080);
        m_Mem.SetWord(0x9600c, 0x109);  // only the low four bits count: YUV422
        m_Mem.SetWord(0x91830, 0xA5);   // 10 bits in bits 4 to 7
        m_Mem.SetWord(0x91838, 0x4A50);
        m_Mem.SetWord(0x91834, 60u << 24 | 1);  // progressive, 60 / 1
        m_Mem.SetWord(0x918a4, 1000);
        m_Mem.SetWord(0x918a8, 37125000);  // 148.5 MHz in units of 4
        m_Mem.SetWord(0x91898, 1);
    }
    VideoDecoder::Status_t Status()
    {
        VideoDecoder::Status_t status;
        m_Decoder.GetStatus(status);
        return status;
    }

    IpmxDecoder m_Decoder{m_Hal};
};

TEST_F(IpmxDecoderTest, DisabledCommitHoldsTheCoreInResetAndConfiguresNothing)
{
    SetUhdStream();
    EXPECT_TRUE(m_Mem.Writes().empty()) << "setters touch no hardware";
    Commit(m_Decoder);
    EXPECT_EQ(m_Mem.Writes(), kReset);
    EXPECT_TRUE(Ticoxs::GetCoreRecord(kCore).calls.empty());
    EXPECT_FALSE(m_Decoder.GetState());
}

TEST_F(IpmxDecoderTest, EnabledCommitProgramsTheVideoParametersAndRestartsTheCore)
{
    SetUhdStream();
    m_Decoder.SetState(true);
    Commit(m_Decoder);

    // 4:2:0 is carried as 4:2:2 (code 1), 8 bits above it.
    IpmxCommon::VideoTimingInfo_t timing =
        IpmxCommon::GetVideoTimingInfo(DISPLAY_TYPE_3840x2160P_6000, VIDEO_TIMING_STD_CTA861);
    timing.controlWord = 0x81;
    const auto parameters = WritesOf([&](IpmxFpgaHal& hal) { hal.SetJpegVideoParamRegister(timing); });
    ASSERT_EQ(parameters.front(), (Write_t{0x91a50, 0x81}));
    const std::vector<Write_t> marks = {{kCore, Ticoxs::CORE_STATE_STOPPED},
                                        {kCore, Ticoxs::CORE_STATE_CONFIGURED},
                                        {kCore, Ticoxs::CORE_STATE_RUNNING}};
    EXPECT_EQ(m_Mem.Writes(), Concat({parameters, kReset, marks}));

    const Ticoxs::CoreRecord_t record = Ticoxs::GetCoreRecord(kCore);
    EXPECT_EQ(record.calls, (std::vector<std::string>{"ipx_dec_stop", "ipx_dec_send_cfg", "ipx_dec_start"}));
    ASSERT_TRUE(record.decoderConfig.has_value());
    ipx_dec_cfg_t expected;
    expected.width = 3840;
    expected.height = 2160;
    expected.linePeriod = 1543;
    expected.option3 = 11;
    EXPECT_EQ(*record.decoderConfig, expected);
    EXPECT_TRUE(m_Decoder.GetState());
}

TEST_F(IpmxDecoderTest, FourTwoTwoIsProgrammedAtTwelveBits)
{
    SetUhdStream();
    m_Decoder.SetNativeChromaFormat(VIDEO_CHROMA_YCBCR422);
    m_Decoder.SetState(true);
    Commit(m_Decoder);
    EXPECT_EQ(m_Mem.WritesTo(0x91a50), (std::vector<uint32_t>{12u << 4 | 1}));
}

TEST_F(IpmxDecoderTest, ResetDecoderRestartsTheCoreWithoutTheVideoParameters)
{
    SetUhdStream();
    m_Decoder.SetState(true);
    Commit(m_Decoder);
    ClearRecords();
    LogCapture log("kvz.IpmxDecoder");
    RunPassingWaits([&] { m_Decoder.ResetDecoder(); });
    EXPECT_TRUE(m_Mem.WritesTo(0x91a50).empty());
    EXPECT_EQ(m_Mem.WritesTo(0x91884), (std::vector<uint32_t>{0, 1, 0}));
    EXPECT_EQ(Ticoxs::GetCoreRecord(kCore).calls.size(), 3u);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"DEBUG ResetDecoder()"}));
}

TEST_F(IpmxDecoderTest, StateFollowsErrorsLockAndInputRate)
{
    SetDecodingCore();
    VideoDecoder::Status_t status = Status();
    EXPECT_EQ(status.state, 1u);
    EXPECT_EQ(status.inputRate, 64000u);

    m_Mem.SetWord(0x91890, 0x4);  // an error
    status = Status();
    EXPECT_EQ(status.state, 2u);
    EXPECT_EQ(status.inputRate, 0u);
    m_Mem.SetWord(0x91890, 0);

    // A counter that moved gives one poll of state 2, then 1 while it stays.
    m_Mem.SetWord(0x91894, 7);
    EXPECT_EQ(Status().state, 2u);
    EXPECT_EQ(Status().state, 1u);

    m_Mem.SetWord(0x91898, 0);  // unlocked
    EXPECT_EQ(Status().state, 2u);
    m_Mem.SetWord(0x91898, 1);
    m_Mem.SetWord(0x918a4, 0);  // nothing received
    EXPECT_EQ(Status().state, 2u);
}

TEST_F(IpmxDecoderTest, StatusDescribesTheStreamAndTheOutput)
{
    SetDecodingCore();
    SetUhdStream();
    m_Decoder.SetColorMode(VIDEO_COLOR_MODE_FOLLOW);
    VideoDecoder::Status_t status = Status();
    EXPECT_EQ(status.width, 1920u);
    EXPECT_EQ(status.height, 1080u);
    EXPECT_EQ(status.scanType, VIDEO_SCAN_TYPE_PROGRESSIVE);
    EXPECT_EQ(status.frameRate, VIDEO_FRAME_RATE_60);
    EXPECT_EQ(status.chromaFormat, VIDEO_CHROMA_YCBCR422);
    EXPECT_EQ(status.colorDepth, VIDEO_COLOR_DEPTH_10);
    EXPECT_EQ(status.codec, VIDEO_CODEC_JPEGXS_ALT);
    EXPECT_EQ(status.outputRate, 148500000u * 10 * 2);
    // Automatic mode is format mode 1; 0 is taken as manual.
    EXPECT_EQ(status.outputFormat, DISPLAY_TYPE_NONE);
    EXPECT_EQ(status.outputTimingStd, VIDEO_TIMING_STD_CTA861);
    EXPECT_EQ(status.outputChromaFormat, VIDEO_CHROMA_YCBCR420);
    EXPECT_EQ(status.outputColorDepth, VIDEO_COLOR_DEPTH_8);
    EXPECT_EQ(status.convertedOutputChromaFormat, VIDEO_CHROMA_YCBCR422);
    EXPECT_EQ(status.convertedOutputColorDepth, VIDEO_COLOR_DEPTH_8);

    m_Decoder.SetFormatMode(MODE_AUTO);
    m_Decoder.SetColorMode(VIDEO_COLOR_MODE_MANUAL);
    m_Decoder.SetChromaFormat(VIDEO_CHROMA_RGB);
    m_Decoder.SetColorDepth(VIDEO_COLOR_DEPTH_12);
    m_Mem.SetWord(0x91838, 0x4240);
    status = Status();
    EXPECT_EQ(status.codec, VIDEO_CODEC_JPEGXS);
    EXPECT_EQ(status.outputFormat, DISPLAY_TYPE_3840x2160P_6000);
    EXPECT_EQ(status.outputChromaFormat, VIDEO_CHROMA_RGB);
    EXPECT_EQ(status.convertedOutputChromaFormat, VIDEO_CHROMA_RGB);
    EXPECT_EQ(status.convertedOutputColorDepth, VIDEO_COLOR_DEPTH_12);
    EXPECT_TRUE(m_Mem.Writes().empty()) << "a status poll writes nothing";
}

TEST_F(IpmxDecoderTest, GetStateIsTheRecordedStateWithoutAStream)
{
    LogCapture log("kvz.IpmxDecoder");
    m_Decoder.SetState(true);
    EXPECT_TRUE(m_Decoder.GetState());
    EXPECT_EQ(Status().state, 2u);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"DEBUG set state 1"}));
}
}  // namespace
