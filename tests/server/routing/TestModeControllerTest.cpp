// TestModeController on the manual clock: the test pattern's format by unit mode and the status
// chain that the switch starts and stops.

#include "RoutingTestSupport.h"

#include "../LogCapture.h"
#include "TestModeController.h"

namespace
{
// Each test starts a unit of one mode, writes settings into the data engine, throws the test mode
// switch and reads back the format the controller publishes. The controller looks at its settings
// when its chain runs, so a changed setting shows only after the clock has moved to the next run,
// 2000 ms after the last.
class TestModeControllerTest : public RoutingTest::CRoutingFixture
{
protected:
    void Start(uint32_t unitMode)
    {
        // JPEG XS is off here, which is why the encoder test below finds its settings at ".2". The
        // feature table belongs to the process, so it is set before the controller is built.
        Features(false, false);
        if (unitMode == 1 || unitMode == 2)
            MakeUnit(unitMode == 2);
        else
            Engine().UpdateVar("unitMode", ".0", std::to_string(unitMode));
        m_Controller = std::make_unique<TestModeController>(ZEL::COid(".1"), *m_Server, m_Schedule, m_IpmxFpga);
        RunDue();
    }
    std::vector<std::string> Format(const std::string& prefix)
    {
        return {Value(prefix + "VideoFormat"), Value(prefix + "VideoChromaFormat"),
                Value(prefix + "VideoColorDepth")};
    }
    using Format_t = std::vector<std::string>;

    // Declared before the controller, so it catches what the constructor logs and outlives it.
    LogCapture m_Log{"kvz.testmodeController"};
    std::unique_ptr<TestModeController> m_Controller;
};

TEST_F(TestModeControllerTest, DecoderPublishesTheManualFormatUnlessTheWallChoosesOne)
{
    Start(1);
    Set("videodecodeManualResolution", ".1", "2");
    Set("videodecodeManualFrameRate", ".1", "8");
    EXPECT_EQ(Value("testmodedecodeEnable"), "2") << "off by default";
    Transact({{"testmodedecodeEnable", ".1", "1"}});
    EXPECT_EQ(Format("testmodedecode"), (Format_t{"42", "3", "2"})) << "1920x1080p60, 4:2:2, 10 bit";

    // The wall's 60 wins over the manual 42, while chroma and depth follow the decoder's output
    // settings instead of the 3 and 2 seen before.
    Set("videowallVideoOutputFormat", ".1", "60");
    Set("videodecodeOutputChromaFormat", ".1", "4");
    Set("videodecodeOutputColorDepth", ".1", "1");
    Advance(2000);
    EXPECT_EQ(Format("testmodedecode"), (Format_t{"60", "4", "1"}));

    // A manual format without a display type publishes none.
    Set("videowallVideoOutputFormat", ".1", "0");
    Set("videodecodeManualFrameRate", ".1", "0");
    Advance(2000);
    EXPECT_EQ(Value("testmodedecodeVideoFormat"), "0");
}

TEST_F(TestModeControllerTest, TheSwitchStartsOneChainStopsItAndRestartsItAtOnce)
{
    Start(1);
    Set("videodecodeManualResolution", ".1", "2");
    Set("videodecodeManualFrameRate", ".1", "8");
    Transact({{"testmodedecodeEnable", ".1", "1"}});
    EXPECT_EQ(Value("testmodedecodeVideoFormat"), "42");

    // A second 1 changes nothing: the chain keeps its phase.
    Advance(1000);
    // The chain began at 0 ms, so its next run is at 2000 ms: still 42 at 1900, then 60. A restart
    // here at 1000 ms would move that run to 3000 ms and leave 42 at the last check.
    Transact({{"testmodedecodeEnable", ".1", "1"}});
    Set("videodecodeManualResolution", ".1", "3");
    Advance(900);
    EXPECT_EQ(Value("testmodedecodeVideoFormat"), "42");
    Advance(100);
    EXPECT_EQ(Value("testmodedecodeVideoFormat"), "60");

    // Off: the values stay as they were.
    Transact({{"testmodedecodeEnable", ".1", "2"}});
    Set("videodecodeManualResolution", ".1", "1");
    // Three periods pass, so a chain still running would have picked up the new resolution.
    Advance(6000);
    EXPECT_EQ(Value("testmodedecodeVideoFormat"), "60");

    // On again: a run at once, then every 2000 ms.
    Transact({{"testmodedecodeEnable", ".1", "1"}});
    const std::string at720 = Value("testmodedecodeVideoFormat");
    // A value other than 60 before the clock moves proves the immediate run.
    EXPECT_NE(at720, "60");
    Set("videodecodeManualResolution", ".1", "2");
    Advance(1900);
    EXPECT_EQ(Value("testmodedecodeVideoFormat"), at720);
    Advance(100);
    EXPECT_EQ(Value("testmodedecodeVideoFormat"), "42");
}

TEST_F(TestModeControllerTest, EncoderTakesTheInputFormatOrTheEncoderSettings)
{
    Start(2);
    Set("hdmiinputVideoFormat", ".1", "60");
    Set("hdmiinputVideoChromaFormat", ".1", "2");  // 4:2:0
    Set("hdmiinputVideoBitDepth", ".1", "3");      // 12 bit
    Transact({{"testmodeencodeEnable", ".1", "1"}});
    // A 4:2:0 input at 12 bit is published as 4:2:2 (3) at 10 bit (2); the display format passes
    // through unchanged.
    EXPECT_EQ(Format("testmodeencode"), (Format_t{"60", "3", "2"}));

    Set("hdmiinputVideoChromaFormat", ".1", "3");
    Advance(2000);
    EXPECT_EQ(Format("testmodeencode"), (Format_t{"60", "3", "3"})) << "4:2:2 keeps 12 bit";

    // No input: the manual format and the encoder's chroma and depth, from ".2" without JPEG XS.
    for (const char* label : {"hdmiinputVideoFormat", "hdmiinputVideoChromaFormat", "hdmiinputVideoBitDepth"})
        Set(label, ".1", "0");
    Set("videoencodeManualResolution", ".2", "2");
    Set("videoencodeManualFrameRate", ".2", "8");
    Set("videoencodeChromaFormat", ".2", "4");
    Set("videoencodeColorDepth", ".2", "1");
    // A decoy: reading ".1" would publish chroma 1 instead of the 4 set at ".2".
    Set("videoencodeChromaFormat", ".1", "1");
    Advance(2000);
    EXPECT_EQ(Format("testmodeencode"), (Format_t{"42", "4", "1"}));
}

TEST_F(TestModeControllerTest, AnInvalidUnitModeHasNoGroupAndLogsOnce)
{
    Start(0);
    // Two periods, so an error logged by a repeating chain would be counted more than once.
    Advance(4000);
    size_t errors = 0;
    // Matched in two pieces because the text between the brackets of CommitConfig is not fixed by
    // the test.
    for (const std::string& line : m_Log.Lines())
        errors += line.find("CommitConfig(") != std::string::npos &&
                          line.find(") Unit mode(0) is not invalid") != std::string::npos
                      ? 1
                      : 0;
    EXPECT_EQ(errors, 1u);
    EXPECT_FALSE(Engine().GetVar("test", "testmodeencodeEnable", ".1").Success());
    EXPECT_FALSE(Engine().GetVar("test", "testmodedecodeEnable", ".1").Success());
}
}  // namespace
