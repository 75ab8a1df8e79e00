// VideoWall on the recording FPGA window: the crop window of a panel, the scaler setup it hands
// the real scaler controller, and the format it publishes.

#include "RoutingTestSupport.h"

#include "../LogCapture.h"
#include "VideoWall.h"
#include "VpssController.h"

namespace
{
class VideoWallTest : public RoutingTest::CRoutingFixture
{
protected:
    void Start()
    {
        MakeUnit(false);
        m_Wall = std::make_unique<VideoWall>(ZEL::COid(".1"), *m_Server, m_Schedule, m_Vpss);
        RunDue();
    }
    std::vector<std::string> Crop()
    {
        return {Value("videowallCropX"), Value("videowallCropY"), Value("videowallCropWidth"),
                Value("videowallCropHeight")};
    }
    // The scaler mode the last setup switched to, as the scaler controller logs it.
    std::string ScalerMode() const
    {
        std::string mode;
        for (const std::string& line : m_VpssLog.Lines())
            if (line.find("INFO VPSS crop") == 0)
                mode = line.substr(5);
        return mode;
    }
    using Strings_t = std::vector<std::string>;

    LogCapture m_VpssLog{"korvalen.vpsscontroller"};
    LogCapture m_Log{"kvz.videowall"};
    VpssController m_Vpss{m_Mem};
    std::unique_ptr<VideoWall> m_Wall;
};

TEST_F(VideoWallTest, APanelOfATwoByTwoWallCropsItsCellLessTheBezels)
{
    Engine().UpdateVar("videodecodeNativeFormat", ".1", "60");
    Start();
    Transact({{"videowallMode", ".1", "1"},
              {"videowallMatrix", ".1", "2"},
              {"videowallPanelId", ".1", "6"},
              {"videowallLeftPixels", ".1", "10"},
              {"videowallRightPixels", ".1", "10"},
              {"videowallTopPixels", ".1", "5"},
              {"videowallBottomPixels", ".1", "5"}});
    EXPECT_EQ(Crop(), (Strings_t{"1930", "1085", "1900", "1070"}));
    EXPECT_EQ(ScalerMode(), "VPSS crop and scaler enable");
    // The crop origin and size go to the scaler rounded down to multiples of 4.
    EXPECT_EQ(m_Mem.Word(VpssController::REG_CROP_ORIGIN), 1928u | 1084u << 16);
    EXPECT_EQ(m_Mem.Word(VpssController::REG_CROP_SIZE), 1900u | 1068u << 16);
    EXPECT_EQ(Value("videowallVideoOutputFormat"), "60") << "the panel's 3840x2160p60";

    // Panel 3 lies in the third row, below the picture: published, but not handed to the scaler.
    m_Mem.ClearRecord();
    Transact({{"videowallPanelId", ".1", "3"}});
    EXPECT_EQ(Crop(), (Strings_t{"10", "2165", "1900", "1070"}));
    EXPECT_TRUE(m_Mem.WritesTo(VpssController::REG_CROP_ORIGIN).empty());
    bool warned = false;
    for (const std::string& line : m_Log.Lines())
        warned |= line.find("WARN CommitConfig crop x 10 y 2165 width 1900 height 1070 lies outside") == 0;
    EXPECT_TRUE(warned);
    EXPECT_EQ(Value("videowallVideoOutputFormat"), "60");
}

TEST_F(VideoWallTest, WithTheWallOffTheScalerFollowsTheDecodersOutput)
{
    struct Case_t
    {
        const char* wallMode;
        const char* native;
        const char* output;
        const char* panelResolution;
        const char* scaler;
        const char* published;
    };
    const Case_t cases[] = {
        {"2", "42", "42", "3", "VPSS crop and scaler disable", "42"},
        {"2", "60", "42", "3", "VPSS crop disable and scaler enable", "42"},
        {"4", "60", "42", "3", "VPSS crop and scaler disable", "42"},
        // A single-screen wall only scales, to the panel's 1920x1080p60.
        {"1", "60", "42", "2", "VPSS crop disable and scaler enable", "42"},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(std::string("wall ") + c.wallMode + " native " + c.native + " output " + c.output);
        m_Wall.reset();
        Engine().UpdateVar("videowallMode", ".1", c.wallMode);
        Engine().UpdateVar("videowallMatrix", ".1", "1");
        Engine().UpdateVar("videowallPanelResolution", ".1", c.panelResolution);
        Engine().UpdateVar("videodecodeNativeFormat", ".1", c.native);
        Engine().UpdateVar("videodecodeOutputFormat", ".1", c.output);
        Start();
        EXPECT_EQ(ScalerMode(), c.scaler);
        EXPECT_EQ(Value("videowallVideoOutputFormat"), c.published);
    }

    // A new decoder output commits again; a reported 0 changes nothing.
    Set("videodecodeOutputFormat", ".1", "60");
    EXPECT_EQ(Value("videowallVideoOutputFormat"), "42") << "the wall is on: the panel's format";
    Transact({{"videowallMode", ".1", "2"}});
    EXPECT_EQ(Value("videowallVideoOutputFormat"), "60");
    Set("videodecodeOutputFormat", ".1", "0");
    EXPECT_EQ(Value("videowallVideoOutputFormat"), "60");
}
}  // namespace
