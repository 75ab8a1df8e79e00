// OutputController with the real HDMI output on the transmitter's models: the output format it
// works out from the active source, its fallbacks to the active input, and the loss-of-signal
// settings it hands on at each commit.

#include "RoutingTestSupport.h"

#include "OutputController.h"

namespace
{
class OutputControllerTest : public RoutingTest::CRoutingFixture
{
public:
    void Config(OutputController::ConfigVars_t config) { m_Configs.push_back(std::move(config)); }

protected:
    void Start(bool encoder)
    {
        MakeUnit(encoder);
        Features(false, false);
        // The HDMI output brings its chips up with waits of their own.
        TestSupport::RunOnManualClock(
            [this]
            {
                m_Controller = std::make_unique<OutputController>(*m_Server, m_Schedule, m_IpFpga, *m_Mipi,
                                                                  *m_Transmitter, *m_Stage, m_DanteAudio);
            });
        m_Controller->SubscribeConfigVars(QW::MakeFunctor(this, &OutputControllerTest::Config));
        RunDue();
    }
    ~OutputControllerTest() override
    {
        TestSupport::RunOnManualClock([this] { m_Controller.reset(); });
    }
    std::vector<std::string> Output()
    {
        return {Value("outputVideoFormat", ".0"),      Value("outputVideoTimingStandard", ".0"),
                Value("outputVideoChromaFormat", ".0"), Value("outputVideoColorDepth", ".0"),
                Value("outputVideoProcessChromaFormat", ".0"), Value("outputVideoProcessColorDepth", ".0")};
    }
    using Strings_t = std::vector<std::string>;

    std::vector<OutputController::ConfigVars_t> m_Configs;
    std::unique_ptr<OutputController> m_Controller;
};

TEST_F(OutputControllerTest, TheIpSourceTakesTheWallsFormatOrTheActiveInputs)
{
    Engine().UpdateVar("inputselectionActiveSrc", ".0", "3");
    Engine().UpdateVar("inputselectionActiveVideoFormat", ".0", "42");
    Engine().UpdateVar("inputselectionActiveVideoChromaFormat", ".0", "4");
    Engine().UpdateVar("inputselectionActiveVideoColorDepth", ".0", "1");
    Engine().UpdateVar("videodecodeOutputTimingStandard", ".1", "1");
    Engine().UpdateVar("videodecodeConvertOutputChromaFormat", ".1", "3");
    Engine().UpdateVar("videodecodeConvertOutputColorDepth", ".1", "2");
    Engine().UpdateVar("outputVideoMode", ".0", "5");
    Engine().UpdateVar("outputVideoModeTimeout", ".0", "7");
    Start(false);
    // The wall's format is 0: the active input's; the decoder's output pair is unknown too.
    EXPECT_EQ(Output(), (Strings_t{"42", "1", "4", "1", "3", "2"}));
    EXPECT_EQ(Value("hdmioutputVideoFormat"), "42");

    // The wall's format once it has one, at the next commit, and the map with it.
    m_Configs.clear();
    Set("videowallVideoOutputFormat", ".1", "60");
    EXPECT_EQ(Value("outputVideoFormat", ".0"), "60");
    EXPECT_EQ(Value("hdmioutputVideoFormat"), "60");
    ASSERT_EQ(m_Configs.size(), 1u);
    const OutputController::ConfigVars_t expected = {
        {"outputVideoMode", 5}, {"outputVideoModeTimeout", 7}, {"outputHdmi5vCloseTimeout", 1}};
    EXPECT_EQ(m_Configs[0], expected);

    // An HDMI change while the source is IP commits nothing; the decoder's test pattern does.
    Set("hdmiinputVideoFormat", ".1", "16");
    EXPECT_EQ(m_Configs.size(), 1u);
    Engine().UpdateVar("testmodedecodeVideoFormat", ".1", "16");
    Engine().UpdateVar("testmodedecodeVideoChromaFormat", ".1", "0");
    Set("testmodedecodeEnable", ".1", "1");
    EXPECT_EQ(Output(), (Strings_t{"16", "1", "0", "0", "0", "0"})) << "as they are, no fallback";
    EXPECT_EQ(m_Configs.size(), 2u);

    FlowReceiver_t receiver;
    EXPECT_FALSE(m_Controller->GetFlow(OUTPUT_TYPE_TEST, 0, receiver));
}

TEST_F(OutputControllerTest, AnHdmiSourceWithoutChromaAndDepthTakesBothPairsFromTheActiveInput)
{
    Engine().UpdateVar("inputselectionActiveSrc", ".0", "1");
    Engine().UpdateVar("inputselectionActiveVideoChromaFormat", ".0", "3");
    Engine().UpdateVar("inputselectionActiveVideoColorDepth", ".0", "3");
    Start(true);
    Set("hdmiinputVideoFormat", ".1", "42");
    Set("hdmiinputVideoTimingStandard", ".1", "1");
    EXPECT_EQ(Output(), (Strings_t{"42", "1", "3", "3", "3", "3"}));

    // Chroma 0 with depth 2 is a known pair, published as it is.
    Set("hdmiinputVideoBitDepth", ".1", "2");
    EXPECT_EQ(Output(), (Strings_t{"42", "1", "0", "2", "0", "2"}));
}
}  // namespace
