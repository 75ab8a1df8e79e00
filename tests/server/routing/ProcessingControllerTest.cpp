// ProcessingController on the recording FPGA window and the manual clock: the memory bases it
// hands the processing block, an encoder's raster, output channels and scaler, and what a
// decoder's output does when the signal goes and when the HDMI output's HDCP is not valid.

#include "RoutingTestSupport.h"

#include "../LogCapture.h"
#include "IpmxCommon.h"
#include "ProcessingController.h"
#include "VpssController.h"

namespace
{
constexpr uint32_t kTpgMode = VideoProcessFpgaHal::REG_TPG_MODE;
constexpr uint32_t kInputSelection = VideoProcessFpgaHal::REG_INPUT_SELECTION;
constexpr uint32_t kBlackFrameBit = 1u << 2;

class ProcessingControllerTest : public RoutingTest::CRoutingFixture
{
public:
    void Osd(bool shown) { m_Osd.push_back(shown); }

protected:
    void Start(bool encoder, bool jpegXs = true, bool avcHevc = true)
    {
        m_Controller.reset();
        MakeUnit(encoder);
        Features(jpegXs, avcHevc);
        // Test mode off, as its controller's group holds it, unless a test has set it.
        const char* testMode = encoder ? "testmodeencodeEnable" : "testmodedecodeEnable";
        if (!Engine().GetVar("test", testMode, ZEL::COid(".1")).Success())
            Engine().UpdateVar(testMode, ".1", "2");
        // The HDMI input is the active source.
        Engine().UpdateVar("inputSelectionActive", ".0", "1");
        Engine().UpdateVar("inputselectionPrimary", ".0", "1");
        m_Mem.ClearRecord();
        m_Controller = std::make_unique<ProcessingController>(ZEL::COid(".1"), *m_Server, m_Schedule, *m_Mipi,
                                                              m_IpmxFpga, *m_Stage);
        m_Controller->SubscribeOsdControl(QW::MakeFunctor(this, &ProcessingControllerTest::Osd));
        RunDue();
    }
    bool BlackFrame() const { return (m_Mem.Word(MipiControlHal::REG_CONTROL) & kBlackFrameBit) != 0; }

    LogCapture m_VpssLog{"korvalen.vpsscontroller"};
    std::vector<bool> m_Osd;
    std::unique_ptr<ProcessingController> m_Controller;
};

TEST_F(ProcessingControllerTest, AnEncoderRunsItsPathAtTheScaledOutputAndFeedsEachChannel)
{
    Engine().UpdateVar("videoencodeInputFormat", ".1", "60");
    Engine().UpdateVar("videoencodeOutputFormat", ".1", "60");
    Engine().UpdateVar("videoencodeOutputFormat", ".2", "42");
    Start(true);

    // The frame buffers and the JPEG XS memory, high and low words.
    EXPECT_EQ(m_Mem.WritesTo(VideoProcessFpgaHal::REG_FRAME_ADDRESS_HIGH), std::vector<uint32_t>{8});
    EXPECT_EQ(m_Mem.WritesTo(VideoProcessFpgaHal::REG_FRAME_ADDRESS_LOW), std::vector<uint32_t>{0x60000000});
    EXPECT_EQ(m_Mem.WritesTo(VideoProcessFpgaHal::REG_JPEGXS_ADDRESS_HIGH), std::vector<uint32_t>{8});
    EXPECT_EQ(m_Mem.WritesTo(VideoProcessFpgaHal::REG_JPEGXS_ADDRESS_LOW), std::vector<uint32_t>{0x70000000});

    // The JPEG XS output keeps the input's format, so the path runs at the VCU's 1920x1080p60.
    const std::array<uint32_t, 10> raster =
        IpmxCommon::GetVideoTimingInfo(DISPLAY_TYPE_1920x1080P_6000, VideoTimingStandard_e(0))
            .GetRegisterWords();
    for (uint32_t word = 1; word < 10; ++word)
        EXPECT_EQ(m_Mem.Word(VideoProcessFpgaHal::REG_OUTPUT_TIMING + 4 * word), raster[word])
            << "word " << word;
    EXPECT_EQ(m_Mem.Word(VideoProcessFpgaHal::REG_OUTPUT_TIMING + 8) & 0xffff, 1080u);
    EXPECT_EQ(m_Mem.Word(VideoProcessFpgaHal::REG_OUTPUT_TIMING) & 0xf, 1u)
        << "chroma code of an unknown format";

    // Channel 0 takes the input as it is, channel 1 the scaler's picture.
    EXPECT_EQ(m_Mem.Word(VideoProcessFpgaHal::REG_OUTPUT_SELECTION) & 0xff, 0x01u);
    std::string mode;
    for (const std::string& line : m_VpssLog.Lines())
        if (line.find("VPSS crop") != std::string::npos)
            mode = line;
    EXPECT_EQ(mode, "INFO VPSS crop disable and scaler enable");
    EXPECT_EQ(m_Mem.Word(VpssController::REG_REGION_SIZE), 1920u | 1080u << 16);
}

TEST_F(ProcessingControllerTest, ADecoderThatLosesTheSignalActsByItsOutputMode)
{
    struct Case_t
    {
        const char* mode;
        const char* timeout;
        uint32_t videoPresent;  // 0x9A020
    };
    for (const Case_t& c : {Case_t{"2", "3", 0}, Case_t{"2", "3", 1}, Case_t{"1", "3", 0},
                            Case_t{"5", "3", 0}, Case_t{"0", "3", 0}})
    {
        SCOPED_TRACE(std::string("mode ") + c.mode + " video " + std::to_string(c.videoPresent));
        m_Osd.clear();
        Engine().UpdateVar("outputVideoMode", ".0", c.mode);
        Engine().UpdateVar("outputVideoModeTimeout", ".0", c.timeout);
        Engine().UpdateVar("inputselectionActiveInputStatus", ".0", "1");
        m_Mem.SetWord(ProcessingController::REG_VIDEO_PRESENT, c.videoPresent);
        Start(false);
        // The modes and the timeout come from the output controller's map, as at a unit's start.
        m_Controller->UpdateConfigVars({{"outputVideoMode", std::stoul(c.mode)},
                                        {"outputVideoModeTimeout", std::stoul(c.timeout)},
                                        {"outputHdmi5vCloseTimeout", 1}});
        RunDue();
        EXPECT_EQ(m_Mem.Word(MipiControlHal::REG_TX_ENABLE), 3u)
            << "the output is open while the signal is there";

        Set("inputselectionActiveInputStatus", ".0", "2");
        Advance(2900);
        EXPECT_FALSE(BlackFrame());
        Advance(100);
        const bool black = (std::string(c.mode) == "2" || std::string(c.mode) == "5") && c.videoPresent == 0;
        EXPECT_EQ(BlackFrame(), black);
        EXPECT_EQ(m_Mem.Word(kTpgMode) == 2 && m_Mem.Word(kInputSelection) == 2, black);

        Advance(1000);
        EXPECT_EQ(m_Mem.Word(MipiControlHal::REG_TX_ENABLE), std::string(c.mode) == "1" ? 0u : 3u)
            << "at 4000 ms";
        Advance(1900);
        EXPECT_EQ(m_Osd, std::vector<bool>{}) << "at 5900 ms";
        Advance(100);
        EXPECT_EQ(m_Osd, std::string(c.mode) == "5" ? std::vector<bool>{true} : std::vector<bool>{});

        // The signal comes back: the source again, the output open, no black frame, the OSD hidden.
        Set("inputselectionActiveInputStatus", ".0", "1");
        EXPECT_FALSE(BlackFrame());
        EXPECT_EQ(m_Mem.Word(kInputSelection), 0u) << "the HDMI input";
        EXPECT_EQ(m_Mem.Word(MipiControlHal::REG_TX_ENABLE), 3u);
        EXPECT_EQ(m_Osd, std::string(c.mode) == "5" ? (std::vector<bool>{true, false}) : std::vector<bool>{});
    }
}

TEST_F(ProcessingControllerTest, AnInvalidHdcpGivesTheBlackFrameAtOnceButTestModeNever)
{
    Engine().UpdateVar("inputselectionActiveInputStatus", ".0", "1");
    m_Mem.SetWord(ProcessingController::REG_VIDEO_PRESENT, 1);
    Start(false);
    EXPECT_FALSE(BlackFrame());
    Set("hdmioutputHdcpValid", ".1", "2");
    EXPECT_TRUE(BlackFrame()) << "though video arrives";
    EXPECT_EQ(m_Mem.Word(kInputSelection), 2u);

    // The test pattern replaces it, whatever HDCP says.
    Set("testmodedecodeEnable", ".1", "1");
    EXPECT_FALSE(BlackFrame());
    EXPECT_EQ(m_Mem.Word(kTpgMode), 0u);
    EXPECT_EQ(m_Mem.Word(kInputSelection), 2u);

    // HDCP valid again and test mode off: the live picture.
    Set("hdmioutputHdcpValid", ".1", "1");
    Set("testmodedecodeEnable", ".1", "2");
    EXPECT_FALSE(BlackFrame());
    EXPECT_EQ(m_Mem.Word(kInputSelection), 0u);
}

TEST_F(ProcessingControllerTest, AMapWithoutTheOutputKeysChangesNothingAndTheOsdCanBeLeft)
{
    Engine().UpdateVar("outputVideoMode", ".0", "5");
    Engine().UpdateVar("inputselectionActiveInputStatus", ".0", "1");
    Start(false);
    m_Controller->UpdateConfigVars({{"outputVideoMode", 5}, {"outputVideoModeTimeout", 0}});
    Set("inputselectionActiveInputStatus", ".0", "2");
    m_Mem.ClearRecord();
    m_Controller->UpdateConfigVars({{"outputHdcpValid", 2}});
    RunDue();
    EXPECT_TRUE(m_Mem.Writes().empty());

    m_Controller->UnsubscribeOsdControl(QW::MakeFunctor(this, &ProcessingControllerTest::Osd));
    Advance(6000);
    EXPECT_TRUE(m_Osd.empty());
    EXPECT_TRUE(BlackFrame()) << "a timeout of 0 s checks at once";
}
}  // namespace
