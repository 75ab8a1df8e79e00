/*
 * Checks the video scaler subsystem driver and the table of video modes without hardware. The
 * program supplies the register access functions the driver calls; they keep the values in a map
 * and log each access in order, so a test can compare the whole sequence of writes. Both the log
 * and the map are global: the fixture clears them before each of its tests, and a test outside it
 * has to clear the log itself if it checks it. The mode tests use no registers; they look modes up
 * and check the table against itself.
 */
#include <gtest/gtest.h>

#include "XVidC.h"
#include "XVprocSs.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
// The hooks of this test program: a register file that records every access.
struct Access_t
{
    // True for a write, false for a read. The comparison covers it, so an unexpected read also
    // breaks a match against a list of writes.
    bool write;
    UINTPTR address;
    u32 value;
    bool operator==(const Access_t&) const = default;
};
std::vector<Access_t> g_Accesses;
std::map<UINTPTR, u32> g_Registers;
}  // namespace

// Defined with C linkage and outside the unnamed namespace, so that the driver's calls link to it.
// A register not written before reads as 0, because the map's operator[] inserts a zero.
extern "C" u32 Xil_In32(UINTPTR address)
{
    g_Accesses.push_back({false, address, g_Registers[address]});
    return g_Registers[address];
}

// Logs the write, then stores the value, so a later read of the address returns it.
extern "C" void Xil_Out32(UINTPTR address, u32 value)
{
    g_Accesses.push_back({true, address, value});
    g_Registers[address] = value;
}

// The offset counts from 0x80000000, so 0x400010 reaches 0x80400010. Going through Xil_In32 puts
// both ways of access into the same log and register map.
extern "C" u32 Xil_In32WithOffset(u32 offset)
{
    return Xil_In32(0x80000000u + offset);
}

extern "C" void Xil_Out32WithOffset(u32 offset, u32 value)
{
    Xil_Out32(0x80000000u + offset, value);
}

namespace
{
// A stream with nothing but size and format set; the rest is zero. The sizes are cut to 16 bits,
// which still holds the slightly too large 4097 and 2881 used below.
XVidC_VideoStream Stream(u32 width, u32 height, XVidC_ColorFormat format = XVIDC_CSF_YCRCB_422)
{
    XVidC_VideoStream stream;
    std::memset(&stream, 0, sizeof stream);
    stream.Timing.HActive = static_cast<u16>(width);
    stream.Timing.VActive = static_cast<u16>(height);
    stream.ColorFormatId = format;
    return stream;
}

class XVprocSsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cleared before the driver is initialised, so any access made by XVprocSs_CfgInitialize
        // would stay in the log and break the exact comparisons in the tests.
        g_Accesses.clear();
        g_Registers.clear();
        std::memset(&m_Vpss, 0, sizeof m_Vpss);
        XVprocSs_Config* config = XVprocSs_LookupConfig(0);
        ASSERT_NE(config, nullptr);
        ASSERT_EQ(XVprocSs_CfgInitialize(&m_Vpss, config, config->BaseAddress), XVPROCSS_SUCCESS);
    }

    // Builds the expected log from address and value pairs, in the order given. Since vectors are
    // compared element by element, a changed order of writes fails as well as a changed value.
    std::vector<Access_t> Writes(std::initializer_list<std::pair<UINTPTR, u32>> writes)
    {
        std::vector<Access_t> accesses;
        for (const auto& [address, value] : writes)
        {
            accesses.push_back({true, address, value});
        }
        return accesses;
    }

    XVprocSs m_Vpss;
};

TEST(XVprocSsConfig, DeviceZeroIsTheUnitsScalerOnlySubsystem)
{
    const XVprocSs_Config* config = XVprocSs_LookupConfig(0);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->BaseAddress, 0x80400000u);
    EXPECT_EQ(config->HighAddress, 0x805fffffu);
    EXPECT_EQ(config->Topology, XVPROCSS_TOPOLOGY_SCALER_ONLY);
    EXPECT_EQ(config->PixPerClock, XVIDC_PPC_2);
    EXPECT_EQ(config->ColorDepth, XVIDC_BPC_12);
    EXPECT_EQ(config->NumVidComponents, 3);
    EXPECT_EQ(config->MaxWidth, 4096);
    EXPECT_EQ(config->MaxHeight, 2880);
    // Offsets from the base address: they give 0x80400000 for the horizontal scaler, 0x80410000
    // for the reset and 0x80420000 for the vertical scaler, the addresses expected in the tests
    // below.
    EXPECT_EQ(config->HScale.Offset, 0x0u);
    EXPECT_EQ(config->RstAxis.Offset, 0x10000u);
    EXPECT_EQ(config->VScale.Offset, 0x20000u);
    EXPECT_EQ(XVprocSs_LookupConfig(1), nullptr);
    EXPECT_EQ(XVprocSs_LookupConfig(0xffff), nullptr);
}

TEST(XVprocSsConfig, AZeroedInstanceIsNotReadyAndTouchesNothing)
{
    // This test has no fixture, so accesses left by an earlier test would otherwise fail the check
    // at its end.
    g_Accesses.clear();
    XVprocSs vpss;
    std::memset(&vpss, 0, sizeof vpss);
    const XVidC_VideoStream stream = Stream(1920, 1080);
    XVprocSs_Stop(&vpss);
    XVprocSs_Reset(&vpss);
    EXPECT_EQ(XVprocSs_SetVidStreamIn(&vpss, &stream), XVPROCSS_FAILURE);
    EXPECT_EQ(XVprocSs_SetSubsystemConfig(&vpss), XVPROCSS_FAILURE);
    EXPECT_EQ(XVprocSs_CfgInitialize(&vpss, nullptr, 0x80400000), XVPROCSS_FAILURE);
    EXPECT_EQ(XVprocSs_CfgInitialize(nullptr, XVprocSs_LookupConfig(0), 0x80400000), XVPROCSS_FAILURE);
    XVprocSs_Stop(nullptr);
    EXPECT_EQ(XVprocSs_SetVidStreamOut(nullptr, &stream), XVPROCSS_FAILURE);
    EXPECT_TRUE(g_Accesses.empty());
}

TEST_F(XVprocSsTest, StopAndResetDriveTheCoresThroughTheHooks)
{
    XVprocSs_Stop(&m_Vpss);
    XVprocSs_Reset(&m_Vpss);
    // The first two writes are Stop: 0 to the horizontal, then to the vertical scaler. Reset
    // repeats them before it pulses the reset register from 0 to 1, so the cores are stopped
    // before they are reset.
    EXPECT_EQ(g_Accesses, Writes({{0x80400000, 0},
                                  {0x80420000, 0},  // stop
                                  {0x80400000, 0},
                                  {0x80420000, 0},
                                  {0x80410000, 0},
                                  {0x80410000, 1}}));
}

TEST_F(XVprocSsTest, KeepsTheStreamsAndProgramsBothScalersFromThem)
{
    XVidC_VideoStream in = Stream(1920, 1080);
    const XVidC_VideoStream out = Stream(1280, 720);
    EXPECT_EQ(XVprocSs_SetVidStreamIn(&m_Vpss, &in), XVPROCSS_SUCCESS);
    EXPECT_EQ(XVprocSs_SetVidStreamOut(&m_Vpss, &out), XVPROCSS_SUCCESS);
    in.Timing.HActive = 1;  // the subsystem keeps its own copy
    EXPECT_EQ(m_Vpss.VidIn.Timing.HActive, 1920);
    // Setting the streams only stores them; the registers are first written by
    // XVprocSs_SetSubsystemConfig.
    EXPECT_TRUE(g_Accesses.empty());

    ASSERT_EQ(XVprocSs_SetSubsystemConfig(&m_Vpss), XVPROCSS_SUCCESS);
    // The step is input size over output size in fixed point with 16 fraction bits. 1080 / 720 =
    // 1.5 gives 1.5 * 65536 = 98304, and 1920 / 1280 gives the same.
    const u32 vStep = (1080u << 16) / 720;
    const u32 hStep = (1920u << 16) / 1280;
    // The vertical scaler comes first in the picture's path: it turns 1080 lines into 720 at the
    // full width of 1920, so the horizontal one is programmed with 720 lines and goes from 1920 to
    // 1280. The two start writes of 0x81 come last, when both cores have their sizes and steps.
    EXPECT_EQ(g_Accesses, Writes({{0x80420010, 1080},
                                  {0x80420018, 1920},
                                  {0x80420020, 720},
                                  {0x80420028, XVIDC_CSF_YCRCB_422},
                                  {0x80420030, vStep},
                                  {0x80400010, 720},
                                  {0x80400018, 1920},
                                  {0x80400020, 1280},
                                  {0x80400028, XVIDC_CSF_YCRCB_422},
                                  {0x80400030, hStep},
                                  {0x80420000, 0x81},
                                  {0x80400000, 0x81}}));
}

TEST_F(XVprocSsTest, RefusesConfigurationsTheSubsystemCannotRun)
{
    const XVidC_VideoStream good = Stream(1920, 1080);
    EXPECT_EQ(XVprocSs_SetSubsystemConfig(&m_Vpss), XVPROCSS_FAILURE) << "no streams yet";
    ASSERT_EQ(XVprocSs_SetVidStreamIn(&m_Vpss, &good), XVPROCSS_SUCCESS);
    EXPECT_EQ(XVprocSs_SetSubsystemConfig(&m_Vpss), XVPROCSS_FAILURE) << "no output stream";
    EXPECT_EQ(XVprocSs_SetVidStreamOut(&m_Vpss, nullptr), XVPROCSS_FAILURE);

    // Each entry breaks one rule and leaves the rest valid. 4097 and 2881 are one more than the
    // configured maximum of 4096 and 2880.
    const XVidC_VideoStream bad[] = {
        Stream(0, 1080),
        Stream(1920, 0),
        Stream(4097, 1080),
        Stream(1920, 2881),
        Stream(1920, 1080, XVIDC_CSF_NONE),
        Stream(1920, 1080, XVIDC_CSF_MEM_Y_UV8),  // a memory format
        Stream(1920, 1080, XVIDC_CSF_YCRCB_420),  // differs from the input
    };
    for (const XVidC_VideoStream& out : bad)
    {
        // Storing a bad stream succeeds; it is refused only when the configuration is applied.
        ASSERT_EQ(XVprocSs_SetVidStreamOut(&m_Vpss, &out), XVPROCSS_SUCCESS);
        EXPECT_EQ(XVprocSs_SetSubsystemConfig(&m_Vpss), XVPROCSS_FAILURE)
            << out.Timing.HActive << "x" << out.Timing.VActive << " format " << out.ColorFormatId;
    }
    // All checks have to come before the first register write, or a refusal would leave the cores
    // half programmed.
    EXPECT_TRUE(g_Accesses.empty());
    // The maximum itself is allowed, and earlier refusals do not keep a good configuration from
    // being applied.
    const XVidC_VideoStream largest = Stream(4096, 2880);
    ASSERT_EQ(XVprocSs_SetVidStreamOut(&m_Vpss, &largest), XVPROCSS_SUCCESS);
    EXPECT_EQ(XVprocSs_SetSubsystemConfig(&m_Vpss), XVPROCSS_SUCCESS);
}

TEST(XVidC, StandardModesAreFoundByRasterRateAndScan)
{
    struct Case_t
    {
        u32 width, height;
        XVidC_FrameRate rate;
        u8 interlaced;
        u16 hTotal, vTotal;  // of the mode found; 0 0 for none
    };
    // Interlaced modes are asked for by the height of the full frame and the frame rate, but
    // vTotal is that of the first field: 1080 lines at 30 Hz give 562, about half of the 1125
    // lines of the progressive modes.
    const Case_t cases[] = {
        {1920, 1080, XVIDC_FR_60HZ, 0, 2200, 1125},
        {1920, 1080, XVIDC_FR_50HZ, 0, 2640, 1125},
        {1920, 1080, XVIDC_FR_24HZ, 0, 2750, 1125},
        {1920, 1080, XVIDC_FR_30HZ, 1, 2200, 562},
        {1280, 720, XVIDC_FR_60HZ, 0, 1650, 750},
        {1280, 720, XVIDC_FR_25HZ, 0, 3960, 750},
        {3840, 2160, XVIDC_FR_60HZ, 0, 4400, 2250},
        {3840, 2160, XVIDC_FR_24HZ, 0, 5500, 2250},
        {4096, 2160, XVIDC_FR_50HZ, 0, 5280, 2250},
        {720, 480, XVIDC_FR_30HZ, 1, 858, 262},
        {720, 576, XVIDC_FR_25HZ, 1, 864, 312},
        {640, 480, XVIDC_FR_60HZ, 0, 800, 525},
        {1024, 768, XVIDC_FR_60HZ, 0, 1344, 806},
        {1920, 1200, XVIDC_FR_60HZ, 0, 2080, 1235},
        // Not standard: odd sizes, a rate or scan the raster does not come in, the drivers' own
        // "none" and "outside" rates.
        {1922, 1083, XVIDC_FR_60HZ, 0, 0, 0},
        {1920, 1080, XVIDC_FR_60HZ, 1, 0, 0},
        {1920, 1080, XVIDC_FR_UNSUPPORTED, 0, 0, 0},
        {1920, 1080, XVIDC_FR_NONE, 0, 0, 0},
        {800, 600, XVIDC_FR_50HZ, 0, 0, 0},
        {0, 0, XVIDC_FR_NONE, 0, 0, 0},
    };
    for (const Case_t& c : cases)
    {
        const XVidC_VideoMode mode = XVidC_GetVideoModeId(c.width, c.height, c.rate, c.interlaced);
        const XVidC_VideoTiming* timing = XVidC_GetTimingInfo(mode);
        // A total of 0 marks the rows for which the lookup has to fail; the null timing is then
        // expected, so the row ends here before timing is read.
        if (c.hTotal == 0)
        {
            EXPECT_EQ(mode, XVIDC_VM_NOT_SUPPORTED) << c.width << "x" << c.height << "@" << c.rate;
            EXPECT_EQ(timing, nullptr);
            continue;
        }
        ASSERT_NE(timing, nullptr) << c.width << "x" << c.height << "@" << c.rate;
        EXPECT_EQ(timing->HActive, c.width);
        EXPECT_EQ(timing->HTotal, c.hTotal) << c.width << "x" << c.height << "@" << c.rate;
        EXPECT_EQ(timing->F0VTotal, c.vTotal) << c.width << "x" << c.height << "@" << c.rate;
    }
}

TEST(XVidC, EveryModeIsWholeUniqueAndBelowTheUnsupportedId)
{
    std::set<std::tuple<u32, u32, u32, bool>> seen;
    // The id for "not supported" has to lie beyond the table, or a failed lookup could not be told
    // from a real mode.
    ASSERT_LT(XVidC_GetVideoModeCount(), u32{XVIDC_VM_NOT_SUPPORTED});
    for (u32 id = 0; id < XVidC_GetVideoModeCount(); ++id)
    {
        const XVidC_VideoTimingMode* mode = XVidC_GetVideoModeData(static_cast<XVidC_VideoMode>(id));
        ASSERT_NE(mode, nullptr);
        // The id is also the position in the table, which the lookup by id depends on.
        EXPECT_EQ(mode->VmId, id);
        const XVidC_VideoTiming& t = mode->Timing;
        // Only interlaced modes have a second field, so a non-zero total for it tells the scan.
        const bool interlaced = t.F1VTotal != 0;
        EXPECT_EQ(t.HTotal, t.HActive + t.HFrontPorch + t.HSyncWidth + t.HBackPorch) << mode->Name;
        EXPECT_EQ(t.F0VTotal, t.VActive + t.F0VFrontPorch + t.F0VSyncWidth + t.F0VBackPorch) << mode->Name;
        // VActive counts the lines of one field in an interlaced mode: 540 become a height of
        // 1080.
        const u32 height = interlaced ? 2u * t.VActive : t.VActive;
        // insert reports false for a repeated combination. Two modes with the same size, rate and
        // scan would leave one that XVidC_GetVideoModeId could not return, and the round trip
        // below would fail.
        EXPECT_TRUE(seen.insert({t.HActive, height, mode->FrameRate, interlaced}).second) << mode->Name;
        EXPECT_EQ(XVidC_GetVideoModeId(t.HActive, height, mode->FrameRate, interlaced), id) << mode->Name;
        const std::string name = mode->Name;
        EXPECT_EQ(name.find(std::to_string(t.HActive) + "x" + std::to_string(height)), 0u) << name;
    }
    // The count is the first id past the end, so this catches a bound that is off by one.
    EXPECT_EQ(XVidC_GetVideoModeData(static_cast<XVidC_VideoMode>(XVidC_GetVideoModeCount())), nullptr);
    EXPECT_EQ(XVidC_GetTimingInfo(XVIDC_VM_NOT_SUPPORTED), nullptr);
}
}  // namespace
