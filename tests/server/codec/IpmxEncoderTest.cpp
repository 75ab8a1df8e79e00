#include "IpmxEncoder.h"

#include "IpmxCommon.h"
#include "JpegXsTestSupport.h"

#include "../LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Write_t = RecordingMemAdapter::Write_t;

constexpr uint32_t kCore = 0x93000;

class IpmxEncoderTest : public ::testing::Test, public JpegXsBench
{
protected:
    // 1920x1080p60 from the input, 4:2:2 10-bit configured, 3 bits per pixel, codec 4.
    void SetFullHdBppSettings()
    {
        m_Encoder.SetBitrateMode(VIDEO_BITRATE_MODE_BPP);
        m_Encoder.SetBitsPerPixel(VideoBpp_e(9));
        m_Encoder.SetInputFormat(DISPLAY_TYPE_1920x1080P_6000);
        m_Encoder.SetFormatMode(MODE_AUTO);
        m_Encoder.SetColorMode(VIDEO_COLOR_MODE_MANUAL);
        m_Encoder.SetChromaFormat(VIDEO_CHROMA_YCBCR422);
        m_Encoder.SetColorDepth(VIDEO_COLOR_DEPTH_10);
        m_Encoder.SetCodec(VIDEO_CODEC_JPEGXS_ALT);
    }
    ipx_enc_cfg_t CommittedConfig()
    {
        Commit(m_Encoder);
        const Ticoxs::CoreRecord_t record = Ticoxs::GetCoreRecord(kCore);
        EXPECT_TRUE(record.encoderConfig.has_value());
        return record.encoderConfig.value_or(ipx_enc_cfg_t{});
    }
    VideoEncoder::Status_t Status()
    {
        VideoEncoder::Status_t status;
        m_Encoder.GetStatus(status);
        return status;
    }

    IpmxEncoder m_Encoder{m_Hal};
};

TEST_F(IpmxEncoderTest, CommitResetsProgramsAndConfiguresTheCore)
{
    SetFullHdBppSettings();
    EXPECT_TRUE(m_Mem.Writes().empty()) << "setters touch no hardware";
    Commit(m_Encoder);

    const std::vector<Write_t> reset = {{0x91030, 0}, {0x91030, 1}, {0x91034, 0}, {0x91034, 1}, {0x91038, 0},
                                        {0x91038, 1}, {0x91030, 0}, {0x91034, 0}, {0x91038, 0}};
    const auto timestamps =
        WritesOf([](IpmxFpgaHal& hal) { hal.SetVideoTimestampIpmxOutput(VIDEO_FRAME_RATE_60); });
    const std::vector<Write_t> marks = {{kCore, Ticoxs::CORE_STATE_CONFIGURED},
                                        {kCore, Ticoxs::CORE_STATE_RUNNING}};
    EXPECT_EQ(m_Mem.Writes(), Concat({reset, {{0x91024, 1920}}, timestamps, marks}));

    const Ticoxs::CoreRecord_t record = Ticoxs::GetCoreRecord(kCore);
    EXPECT_EQ(record.calls,
              (std::vector<std::string>{"ipx_enc_send_cfg", "ipx_enc_load_pre_header", "ipx_enc_start"}));
    ipx_enc_cfg_t expected;
    expected.width = 1920;
    expected.height = 1080;
    expected.colorMode = IPX_COLOR_MODE_YUV422;
    expected.depth = 10;
    expected.csProfile = IPX_CS_PROFILE_FIP;
    expected.budget = 777600;
    expected.weightType = 0;
    expected.profile = 0x4A50;
    expected.level = 0x2406;
    ASSERT_TRUE(record.encoderConfig.has_value());
    EXPECT_EQ(*record.encoderConfig, expected);

    // The header is the video support box of 373 Mb/s (1920 x 1080 x 60 x 3 bits), word for word.
    QW::CSlice<unsigned> header;
    IpmxCommon::ConstructCodeStreamHeaderData(373, DISPLAY_TYPE_1920x1080P_6000, 0, 0x4A50, 0x2406,
                                              VIDEO_CHROMA_YCBCR422, 10, COLORIMETRY_NONE, header);
    EXPECT_EQ(record.header, std::vector<uint32_t>(header.begin(), header.end()));
    EXPECT_EQ(record.headerLength, 60u);
    EXPECT_EQ(record.headerMode, 1u);
    EXPECT_EQ(record.headerSlot, 26u);
    EXPECT_EQ(record.state, Ticoxs::CORE_STATE_RUNNING);
}

TEST_F(IpmxEncoderTest, ProfileAndColourFollowCodecChromaAndDepth)
{
    SetFullHdBppSettings();
    m_Encoder.SetCodec(VIDEO_CODEC_JPEGXS);
    ipx_enc_cfg_t config = CommittedConfig();
    EXPECT_EQ(config.csProfile, IPX_CS_PROFILE_HIGH);
    EXPECT_EQ(config.profile, 0x4A40);

    // Following a 4:2:0 input overrides the configured 4:2:2.
    m_Encoder.SetColorMode(VIDEO_COLOR_MODE_FOLLOW);
    m_Encoder.SetInputChromaFormat(VIDEO_CHROMA_YCBCR420);
    m_Encoder.SetInputColorDepth(VIDEO_COLOR_DEPTH_8);
    config = CommittedConfig();
    EXPECT_EQ(config.colorMode, IPX_COLOR_MODE_YUV420);
    EXPECT_EQ(config.profile, 0x4240);
    EXPECT_EQ(config.depth, 8);
    EXPECT_EQ(Status().profile, "High420.12");

    // 12 bits are coded as 10 while the status reports the 12 bits asked for.
    m_Encoder.SetColorMode(VIDEO_COLOR_MODE_MANUAL);
    m_Encoder.SetColorDepth(VIDEO_COLOR_DEPTH_12);
    config = CommittedConfig();
    EXPECT_EQ(config.depth, 10);
    EXPECT_EQ(Status().outputColorDepth, VIDEO_COLOR_DEPTH_12);
    EXPECT_EQ(Status().profile, "High444.12");
}

TEST_F(IpmxEncoderTest, BitrateModesSetBudgetAndHeaderRate)
{
    SetFullHdBppSettings();
    // Fixed 500 Mb/s: 500e6 / (1920 x 1080 x 60) bits per pixel.
    m_Encoder.SetBitrateMode(VIDEO_BITRATE_MODE_FIXED);
    m_Encoder.SetBitrate(500);
    EXPECT_EQ(CommittedConfig().budget, 1041666u);

    // The automatic mode has no JPEG XS band: no budget, and a header of 0 Mb/s.
    m_Encoder.SetBitrateMode(VIDEO_BITRATE_MODE_AUTO);
    EXPECT_EQ(CommittedConfig().budget, 0u);
    QW::CSlice<unsigned> header;
    IpmxCommon::ConstructCodeStreamHeaderData(0, DISPLAY_TYPE_1920x1080P_6000, 0, 0x4A50, 0x2406,
                                              VIDEO_CHROMA_YCBCR422, 10, COLORIMETRY_NONE, header);
    EXPECT_EQ(Ticoxs::GetCoreRecord(kCore).header, std::vector<uint32_t>(header.begin(), header.end()));
}

TEST_F(IpmxEncoderTest, ManualFormatAndUnknownFormatChooseThePicture)
{
    SetFullHdBppSettings();
    m_Encoder.SetFormatMode(MODE_MANUAL);
    m_Encoder.SetManualFormat(DisplayType_e(23));  // 1280x720p60
    ipx_enc_cfg_t config = CommittedConfig();
    EXPECT_EQ(config.width, 1280);
    EXPECT_EQ(config.height, 720);
    EXPECT_EQ(m_Mem.WritesTo(0x91024).back(), 1280u);

    // A format outside the table is coded as 2160p60.
    m_Encoder.SetManualFormat(DisplayType_e(200));
    config = CommittedConfig();
    EXPECT_EQ(config.width, 3840);
    EXPECT_EQ(config.height, 2160);
}

TEST_F(IpmxEncoderTest, SetStateSwitchesTheOutputAtOnceAndRecordsNothing)
{
    m_Mem.SetWord(IpmxFpgaHal::VIDEO_OUTPUT_ENABLE, 0x6);
    m_Encoder.SetState(true);
    EXPECT_EQ(m_Mem.Word(IpmxFpgaHal::VIDEO_OUTPUT_ENABLE), 0x7u);
    m_Encoder.SetState(false);
    EXPECT_EQ(m_Mem.Word(IpmxFpgaHal::VIDEO_OUTPUT_ENABLE), 0x6u);

    ClearRecords();
    Commit(m_Encoder);
    EXPECT_TRUE(m_Mem.Writes().empty());
    EXPECT_TRUE(Ticoxs::GetCoreRecord(kCore).calls.empty());
}

TEST_F(IpmxEncoderTest, StopResetsTheCoreAndTheNextCommitConfiguresItAgain)
{
    SetFullHdBppSettings();
    Commit(m_Encoder);
    ClearRecords();
    RunPassingWaits([&] { m_Encoder.Stop(); });
    EXPECT_EQ(m_Mem.WritesTo(0x91038), (std::vector<uint32_t>{0, 1, 0}));
    EXPECT_TRUE(Ticoxs::GetCoreRecord(kCore).calls.empty());
    Commit(m_Encoder);
    EXPECT_EQ(Ticoxs::GetCoreRecord(kCore).calls.size(), 3u);
}

TEST_F(IpmxEncoderTest, StatusReportsRatesStateAndTheJpegXsNames)
{
    SetFullHdBppSettings();
    m_Encoder.SetInputTimingStd(VIDEO_TIMING_STD_CVT);
    m_Mem.SetWord(0x91050, 1000);
    m_Mem.SetWord(0x91054, 6250);  // 400000: encoding
    VideoEncoder::Status_t status = Status();
    EXPECT_EQ(status.state, 1u);
    EXPECT_EQ(status.inputRate, 144000u);
    EXPECT_EQ(status.outputRate, 400000u);
    EXPECT_EQ(status.outputFormat, DISPLAY_TYPE_1920x1080P_6000);
    EXPECT_EQ(status.outputTimingStd, VIDEO_TIMING_STD_CVT);
    EXPECT_EQ(status.outputChromaFormat, VIDEO_CHROMA_YCBCR422);
    EXPECT_EQ(status.outputColorDepth, VIDEO_COLOR_DEPTH_10);
    EXPECT_EQ(status.profile, "High444.12");
    EXPECT_EQ(status.level, "4k-2");
    EXPECT_EQ(status.sublevel, "Sublev4bpp");

    m_Mem.SetWord(0x91054, 6249);
    EXPECT_EQ(Status().state, 2u);

    // A manual format is reported with timing standard 1.
    m_Encoder.SetFormatMode(MODE_MANUAL);
    m_Encoder.SetManualFormat(DisplayType_e(23));
    status = Status();
    EXPECT_EQ(status.outputFormat, DisplayType_e(23));
    EXPECT_EQ(status.outputTimingStd, VIDEO_TIMING_STD_CTA861);
    EXPECT_TRUE(m_Mem.Writes().empty()) << "a status poll writes nothing";
}

TEST_F(IpmxEncoderTest, MeasuredClockFollowsOnlyMovesBeyondTheTolerance)
{
    // The register counts in units of 4; the reported clock is process-wide.
    const auto clockAt = [&](uint32_t hz)
    {
        m_Mem.SetWord(0x91080, hz / 4);
        return Status().measuredClock;
    };
    EXPECT_EQ(clockAt(100000000), 100000000u);
    EXPECT_EQ(clockAt(100004092), 100000000u);  // 4092 away
    EXPECT_EQ(clockAt(99995908), 100000000u);   // 4092 below
    EXPECT_EQ(clockAt(100004096), 100004096u);  // 4096 away
    EXPECT_EQ(m_Encoder.GetOutputMeasuredClock(), 100004096u);
    EXPECT_EQ(clockAt(200000000), 200000000u);
}

TEST_F(IpmxEncoderTest, BitrateAndCommitAreLogged)
{
    LogCapture log("kvz.IpmxEncoder");
    SetFullHdBppSettings();
    m_Encoder.SetBitrate(25);
    Commit(m_Encoder);
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("DEBUG SetBitrate(")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(") 25")) << lines[0];
    EXPECT_EQ(lines[1], "DEBUG CommitConfig() bpp:3.000000 budget:777600 bitrate:373Mbps colorimetry:0");
}
}  // namespace
