#include "FpgaMemAdapter.h"
#include "RecordingMemAdapter.h"
#include "VpssController.h"

#include "../LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
using Write_t = RecordingMemAdapter::Write_t;
using Config_t = VpssController::VpssConfig_t;

constexpr uint32_t kHScalerControl = 0x400000;  // window offsets of the subsystem's cores
constexpr uint32_t kVScalerControl = 0x420000;

// The controller on the process-wide window, routed to a recording store, so the drivers' hook
// accesses land in the same record as the controller's own.
class VpssControllerTest : public ::testing::Test
{
protected:
    VpssControllerTest() { m_Mem.ClearRecord(); }

    static Config_t Config(VpssController::VpssMode_e mode, VideoFrameRate_e in, VideoFrameRate_e out)
    {
        Config_t config;
        config.inputX = 0;
        config.inputY = 0;
        config.inputWidth = 1920;
        config.inputHeight = 1080;
        config.inputFrameRate = in;
        config.colorFormat = VIDEO_CHROMA_YCBCR422;
        config.outputWidth = 1280;
        config.outputHeight = 720;
        config.outputFrameRate = out;
        config.outputScanType = VIDEO_SCAN_TYPE_PROGRESSIVE;
        config.mode = mode;
        return config;
    }
    // The words written outside the subsystem's own window (the controller's registers).
    std::vector<Write_t> ControllerWrites() const
    {
        std::vector<Write_t> writes;
        for (const Write_t& write : m_Mem.Writes())
        {
            if (write.offset < 0x400000)
            {
                writes.push_back(write);
            }
        }
        return writes;
    }
    bool Logged(const LogCapture& log, const std::string& line) const
    {
        const auto lines = log.Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    RecordingMemAdapter m_Mem;
    FpgaMemAdapter::CScopedStore m_Store{m_Mem};
    VpssController m_Vpss{*FpgaMemAdapter::Instance()};
};

TEST(VpssControllerBuild, StartsBypassedWithItsSwitchVoteRegistered)
{
    RecordingMemAdapter mem;
    FpgaMemAdapter::CScopedStore store(mem);
    LogCapture log("korvalen.vpsscontroller");
    VpssController vpss(*FpgaMemAdapter::Instance());
    EXPECT_EQ(mem.Writes(), (std::vector<Write_t>{{0x9a040, 0}, {0x9a080, 1}, {0x9a08c, 0}}));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"INFO VPSS crop and scaler disable"}));
    // Registered, not yet voting: another user's vote alone decides the switch (OR).
    FpgaMemAdapter::Instance()->RegisterCommonSwitchReg(0x9a084, "InputController", false);
    FpgaMemAdapter::Instance()->WriteCommonSwitchReg(0x9a084, "InputController", false);
    EXPECT_EQ(mem.Word(0x9a084), 0u);
}

TEST_F(VpssControllerTest, ModeZeroStopsWritesTheRegionAndBypassesVotingOnlyForARateChange)
{
    Config_t config = Config(VpssController::VPSS_MODE_BYPASS, VIDEO_FRAME_RATE_60, VIDEO_FRAME_RATE_60);
    config.region = {1, 1440, 1080, 240, 1680, 0, 1080};
    ASSERT_TRUE(m_Vpss.Configure(config));
    EXPECT_EQ(m_Mem.Writes(), (std::vector<Write_t>{
                                  {kHScalerControl, 0},
                                  {kVScalerControl, 0},  // stop
                                  {0x9a0f4, 1440 | 1080 << 16},
                                  {0x9a0f8, 1680 | 240 << 16},
                                  {0x9a0fc, 1080 | 0 << 16},
                                  {0x9a0f0, 1},
                                  {0x9a040, 0},
                                  {0x9a080, 1},
                                  {0x9a08c, 0},
                                  {0x9a084, 0},  // equal rates: no need of the frame buffer
                              }));

    m_Mem.ClearRecord();
    config.outputFrameRate = VIDEO_FRAME_RATE_30;
    ASSERT_TRUE(m_Vpss.Configure(config));
    EXPECT_EQ(m_Mem.WritesTo(0x9a084), (std::vector<uint32_t>{1}));
    EXPECT_EQ(m_Mem.WritesTo(0x9a044), (std::vector<uint32_t>{})) << "mode 0 programs no crop window";
}

TEST_F(VpssControllerTest, CropWindowIsAlignedToMultiplesOfFour)
{
    LogCapture log("korvalen.vpsscontroller");
    Config_t config = Config(VpssController::VPSS_MODE_CROP_SCALER, VIDEO_FRAME_RATE_60, VIDEO_FRAME_RATE_60);
    config.inputX = 5;
    config.inputY = 7;
    config.inputWidth = 1922;
    config.inputHeight = 1083;
    ASSERT_TRUE(m_Vpss.Configure(config));
    EXPECT_EQ(m_Mem.WritesTo(0x9a044), (std::vector<uint32_t>{0x00040004}));
    EXPECT_EQ(m_Mem.WritesTo(0x9a048), (std::vector<uint32_t>{0x04380780}));
    EXPECT_EQ(m_Mem.Word(0x9a040), 1u);
    EXPECT_EQ(m_Mem.Word(0x9a080), 0u);
    EXPECT_EQ(m_Mem.Word(0x9a08c), 1u);
    EXPECT_EQ(m_Mem.Word(0x9a084), 1u) << "crop needs the frame buffer";
    EXPECT_TRUE(Logged(log, "INFO VPSS input original values: x: 5, y: 7, w: 1922, h: 1083"));
    EXPECT_TRUE(Logged(log, "INFO VPSS input adjusted values: x: 4, y: 4, w: 1920, h: 1080"));
    EXPECT_TRUE(Logged(log, "INFO VPSS output w: 1280, h: 720, fps: 60"));
    EXPECT_TRUE(Logged(log, "INFO VPSS crop and scaler enable"));
    // The drivers reached the scaler cores through the hooks and started them.
    EXPECT_EQ(m_Mem.Word(kHScalerControl), XVPROCSS_CONTROL_START);
    EXPECT_EQ(m_Mem.Word(kVScalerControl), XVPROCSS_CONTROL_START);
    EXPECT_EQ(m_Mem.Word(kHScalerControl + XVPROCSS_REG_WIDTH_IN), 1920u);
}

TEST_F(VpssControllerTest, ScalerModeVotesForTheFrameBufferWithTheRegionOrARateChange)
{
    struct Case_t
    {
        uint32_t regionEnable;
        VideoFrameRate_e out;
        uint32_t vote;
    };
    for (const Case_t& c : {Case_t{1, VIDEO_FRAME_RATE_60, 1}, Case_t{2, VIDEO_FRAME_RATE_60, 0},
                            Case_t{0, VIDEO_FRAME_RATE_60, 0}, Case_t{2, VIDEO_FRAME_RATE_50, 1}})
    {
        m_Mem.ClearRecord();
        Config_t config = Config(VpssController::VPSS_MODE_SCALER, VIDEO_FRAME_RATE_60, c.out);
        config.region.enable = c.regionEnable;
        ASSERT_TRUE(m_Vpss.Configure(config));
        EXPECT_EQ(m_Mem.WritesTo(0x9a084), (std::vector<uint32_t>{c.vote}))
            << "region " << c.regionEnable << " out rate " << c.out;
        EXPECT_EQ(m_Mem.Word(0x9a0f0), c.regionEnable == 1 ? 1u : 0u);
        EXPECT_EQ(m_Mem.Word(0x9a080), 0u);
        EXPECT_EQ(m_Mem.Word(0x9a040), 0u);
    }
}

TEST_F(VpssControllerTest, TheSwitchIsTheOrOfBothUsers)
{
    FpgaMemAdapter& window = *FpgaMemAdapter::Instance();
    window.RegisterCommonSwitchReg(0x9a084, "InputController", false);
    window.WriteCommonSwitchReg(0x9a084, "InputController", true);
    ASSERT_TRUE(
        m_Vpss.Configure(Config(VpssController::VPSS_MODE_BYPASS, VIDEO_FRAME_RATE_60, VIDEO_FRAME_RATE_60)));
    EXPECT_EQ(m_Mem.Word(0x9a084), 1u) << "the input controller still needs the frame buffer";
    window.WriteCommonSwitchReg(0x9a084, "InputController", false);
    EXPECT_EQ(m_Mem.Word(0x9a084), 0u);
}

TEST_F(VpssControllerTest, AStreamTheScalerRefusesIsLoggedAndTheModeStillApplied)
{
    LogCapture log("korvalen.vpsscontroller");
    Config_t config = Config(VpssController::VPSS_MODE_SCALER, VIDEO_FRAME_RATE_60, VIDEO_FRAME_RATE_60);
    config.outputWidth = 5000;  // beyond the subsystem's maximum
    EXPECT_TRUE(m_Vpss.Configure(config));
    EXPECT_TRUE(Logged(log, "ERROR VPSS start failed"));
    EXPECT_TRUE(Logged(log, "WARN VPSS non-standard stream w: 5000, h: 720, fps: 60, intf: 0"));
    EXPECT_TRUE(Logged(log, "INFO VPSS crop disable and scaler enable"));
    EXPECT_EQ(m_Mem.Word(kHScalerControl), 0u) << "stopped and never started";

    // A mode outside the list programs the streams but no mode registers.
    m_Mem.ClearRecord();
    config.outputWidth = 1280;
    config.mode = static_cast<VpssController::VpssMode_e>(3);
    EXPECT_TRUE(m_Vpss.Configure(config));
    EXPECT_TRUE(m_Mem.WritesTo(0x9a040).empty());
    EXPECT_EQ(m_Mem.WritesTo(0x9a048), (std::vector<uint32_t>{1920 | 1080 << 16}));
}

TEST_F(VpssControllerTest, StreamsTakeTheWholeTimingOfAStandardModeAndOnlyTheSizeOtherwise)
{
    XVidC_VideoStream stream;
    ASSERT_TRUE(m_Vpss.GetStreamParam({1920, 1080, XVIDC_FR_60HZ, XVIDC_CSF_YCRCB_422, 0}, stream));
    const XVidC_VideoMode fhd = XVidC_GetVideoModeId(1920, 1080, XVIDC_FR_60HZ, 0);
    EXPECT_EQ(stream.VmId, fhd);
    EXPECT_EQ(stream.Timing.HTotal, 2200);
    EXPECT_EQ(stream.Timing.F0VTotal, 1125);
    EXPECT_EQ(stream.ColorFormatId, XVIDC_CSF_YCRCB_422);
    EXPECT_EQ(stream.ColorDepth, XVIDC_BPC_12);
    EXPECT_EQ(stream.PixPerClk, XVIDC_PPC_2);
    EXPECT_EQ(stream.FrameRate, XVIDC_FR_60HZ);
    EXPECT_EQ(stream.IsInterlaced, 0);

    ASSERT_TRUE(m_Vpss.GetStreamParam({1922, 1083, XVIDC_FR_UNSUPPORTED, XVIDC_CSF_RGB, 1}, stream));
    EXPECT_EQ(stream.VmId, XVIDC_VM_NOT_SUPPORTED);
    EXPECT_EQ(stream.Timing.HActive, 1922);
    EXPECT_EQ(stream.Timing.VActive, 1083);
    EXPECT_EQ(stream.Timing.HTotal, 0);
    EXPECT_EQ(stream.IsInterlaced, 1);
    EXPECT_EQ(stream.FrameRate, XVIDC_FR_UNSUPPORTED);
}

TEST_F(VpssControllerTest, StartAndStopDriveTheSubsystem)
{
    LogCapture log("korvalen.vpsscontroller");
    EXPECT_FALSE(m_Vpss.Start()) << "no streams yet";
    EXPECT_TRUE(Logged(log, "ERROR VPSS start failed"));
    ASSERT_TRUE(m_Vpss.UpdateInputParam(0, 0, 1920, 1080, VIDEO_FRAME_RATE_60, VIDEO_CHROMA_RGB));
    ASSERT_TRUE(m_Vpss.UpdateOutputParam(3840, 2160, VIDEO_FRAME_RATE_60, VIDEO_SCAN_TYPE_PROGRESSIVE,
                                         VIDEO_CHROMA_RGB));
    EXPECT_TRUE(m_Vpss.Start());
    EXPECT_EQ(m_Mem.Word(kHScalerControl), XVPROCSS_CONTROL_START);
    m_Vpss.Stop();
    EXPECT_EQ(m_Mem.Word(kHScalerControl), 0u);
    EXPECT_EQ(m_Mem.Word(kVScalerControl), 0u);
}

TEST_F(VpssControllerTest, HooksReachTheWindowByPhysicalAddressOrOffset)
{
    m_Mem.SetWord(0x400000, 0x12345678);
    EXPECT_EQ(Xil_In32(0x80400000), 0x12345678u);
    Xil_Out32(0x80400004, 5);
    EXPECT_EQ(m_Mem.Word(0x400004), 5u);
    EXPECT_EQ(Xil_In32WithOffset(0x400000), 0x12345678u);
    Xil_Out32WithOffset(0x9a0f0, 7);
    EXPECT_EQ(m_Mem.Word(0x9a0f0), 7u);

    // Beyond 32 bits is never folded back into the window.
    m_Mem.ClearRecord();
    if constexpr (sizeof(UINTPTR) > 4)
    {
        EXPECT_EQ(Xil_In32(UINTPTR{0x180400000}), 0u);
        Xil_Out32(UINTPTR{0x180400000}, 9);
        EXPECT_TRUE(m_Mem.Accesses().empty());
    }
}

TEST(VpssTranslations, FrameRatesColourFormatsAndDisplayTypes)
{
    const uint32_t rates[] = {22, 24, 24, 25, 30, 30, 50, 60, 60, 100, 120, 22};
    for (uint32_t rate = 0; rate < 12; ++rate)
    {
        EXPECT_EQ(Fpga::TranslateFrameRate(VideoFrameRate_e(rate)), rates[rate]) << rate;
    }
    const uint32_t formats[] = {68, 0, 3, 2, 1, 68};
    for (uint32_t format = 0; format < 6; ++format)
    {
        EXPECT_EQ(Fpga::TranslateColorFormat(VideoChromaFormat_e(format)), formats[format]) << format;
    }

    using Info_t = Fpga::XilinxVideoInfo_t;
    EXPECT_EQ(Fpga::TranslateVideoInfo(DisplayType_e(0), VIDEO_CHROMA_YCBCR422), (Info_t{0, 0, 21, 2, 0}));
    EXPECT_EQ(Fpga::TranslateVideoInfo(DisplayType_e(69), VIDEO_CHROMA_RGB), (Info_t{0, 0, 21, 0, 0}));
    EXPECT_EQ(Fpga::TranslateVideoInfo(DISPLAY_TYPE_1920x1080P_6000, VIDEO_CHROMA_YCBCR420),
              (Info_t{1920, 1080, 60, 3, 0}));
    EXPECT_EQ(Fpga::TranslateVideoInfo(DisplayType_e(33), VIDEO_CHROMA_YCBCR444),
              (Info_t{1920, 1080, 30, 1, 1}));
    EXPECT_EQ(Fpga::TranslateVideoInfo(DisplayType_e(70), VIDEO_CHROMA_NONE),
              (Info_t{3840, 2160, 60, 68, 0}));
}
}  // namespace
