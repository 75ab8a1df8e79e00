/*
 * Drives the clock recovery HAL through configurations and periodic updates and compares the
 * register accesses with worked values. A clock comes from a format's nominal value, the RTCP
 * difference and the buffer drift, is limited in its step, scaled by the format ratio and loaded
 * as a multiplied value with a divider. The HAL remembers its last clock, accepted difference,
 * drift and configuration between calls, so the order of calls in a test matters. Many tests
 * therefore begin with an update that leaves the zero clock and then clear the record.
 */
#include "ClockRecoveryHal.h"
#include "RecordingMemAdapter.h"
#include "VideoHalTestSupport.h"
#include "VideoInputFpgaHal.h"

#include "../LogCapture.h"

#include "Clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Write_t = RecordingMemAdapter::Write_t;
using Access_t = RecordingMemAdapter::Access_t;

constexpr DisplayType_e k720p60 = DisplayType_e(23);
constexpr DisplayType_e kFhd60 = DISPLAY_TYPE_1920x1080P_6000;  // nominal 37125000
constexpr DisplayType_e kUhd30 = DisplayType_e(57);             // nominal 74250000
constexpr DisplayType_e kUhd5994 = DisplayType_e(59);           // nominal 148351000
constexpr DisplayType_e kUhd60 = DISPLAY_TYPE_3840x2160P_6000;  // nominal 148500000
constexpr VideoTimingStandard_e kCta = VIDEO_TIMING_STD_CTA861;
// Before the first configuration the formats are 0, which the tables give 2160p60's clock.
constexpr uint32_t kUnconfiguredNominal = 148500000;
// A quarter of the unconfigured nominal, which is why 1080p60 in and 2160p60 out gives the ratio
// 4:1.
constexpr uint32_t kFhd60Nominal = 37125000;

class ClockRecoveryHalTest : public ::testing::Test
{
protected:
    // The supervisor's periodic update.
    ClockRecoveryStatus_t Periodic(uint32_t rtcpClock, ClockRecoveryConfig_t config = {},
                                   Enable_e seamless = ENABLE_OFF)
    {
        return m_Hal.CheckUpdateVideoInput(false, config, false, kCta, kCta, rtcpClock, seamless);
    }
    // A configuration, with its output reset let through.
    ClockRecoveryStatus_t Configure(DisplayType_e in, DisplayType_e out, uint32_t rtcpClock,
                                    Enable_e seamless)
    {
        ClockRecoveryStatus_t status;
        // The fixture's clock is manual, so a call that waits has to run inside RunPassingWaits,
        // which lets its waits end. Periodic updates are called directly.
        RunPassingWaits(
            [&] { status = m_Hal.ConfigClockByVideoFormat(0, in, out, kCta, kCta, rtcpClock, seamless); });
        return status;
    }
    // The M words loaded into the JPEG XS video clock, one per load.
    std::vector<uint32_t> LoadedClocks() const { return m_Mem.WritesTo(VideoInputFpgaHal::REG_JPEG_CLOCK_M); }
    // The clock loads as written: M, N, select with and without its load bit.
    static std::vector<Write_t> ClockLoad(uint32_t m, uint32_t select)
    {
        // The shift binds tighter than the OR, so select 2 is written as 0x21 and then 0x20. N is
        // the same for every load.
        return {{0x91a30, m}, {0x91a34, 200000000}, {0x91a38, select << 4 | 1}, {0x91a38, select << 4}};
    }
    std::vector<Write_t> ClockWrites() const
    {
        std::vector<Write_t> writes;
        for (const Write_t& write : m_Mem.Writes())
        {
            // Keeps the M, N and select registers and leaves out the ratio registers from 0x91a40
            // on and the output reset at 0x9a018.
            if (write.offset >= 0x91a30 && write.offset <= 0x91a38)
            {
                writes.push_back(write);
            }
        }
        return writes;
    }

    // Declared first so that manual time is in force before the HAL is built and until after it is
    // destroyed.
    QW::Clock::CManualScope m_Clock;
    RecordingMemAdapter m_Mem;
    VideoInputFpgaHal m_Input{m_Mem};
    ClockRecoveryHal m_Hal{m_Mem, m_Input};
};

TEST_F(ClockRecoveryHalTest, FirstPeriodicUpdateJumpsFromTheZeroClockThenHolds)
{
    LogCapture log("korvalen.clockrecoveryfpgahal");
    m_Mem.SetWord(0x9a0c8, 0x12345678);
    // The level reported is the upper half of the word at 0x9a0c8: 0x12345678 gives 0x1234.
    EXPECT_EQ(Periodic(0), (ClockRecoveryStatus_t{kUnconfiguredNominal, 0, 0x1234}));
    EXPECT_EQ(ClockWrites(), ClockLoad(148500000, 1));
    // The last clock is 0 at the start, so the way to 148500000 counts as a big difference: it is
    // taken in one step and logged as an error, although nothing is wrong.
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{
                  "ERROR CheckUpdateVideoInput() Error state - big clock diff. rcvClockFreq:148500000 "
                  "rtcpVideoClock:0 freqDifference:0 freqAdjustValue:0 adjustClock:148500000 "
                  "adjustClockLimited:148500000 m_LastClockFreq:0"}));

    // Nothing moved: one read of the buffer level, no load, no log.
    m_Mem.ClearRecord();
    EXPECT_EQ(Periodic(0).recoveryClock, kUnconfiguredNominal);
    EXPECT_EQ(m_Mem.Accesses(), (std::vector<Access_t>{{false, 0x9a0c8, 0x12345678}}));
    EXPECT_EQ(log.Lines().size(), 1U);
}

TEST_F(ClockRecoveryHalTest, BufferDriftIsClampedTo200)
{
    struct Case_t
    {
        uint32_t firstRead, secondRead;  // lower level of the first, upper level of the second count
        uint32_t magnitude;
        int32_t applied;
    };
    // The drift is the upper half of the second read minus the lower half of the first. In the
    // third case that is 0x000f - 0x0005 = 10, and the other halves are set to 0xffff to show if
    // the wrong one is used. In the last, 0 - 65535 is cut to -200.
    const Case_t cases[] = {
        {100, 350 << 16, 250, 200}, {356, 106 << 16, 250, -200}, {0xffff0005, 0x000fffff, 10, 10},
        {0, 200 << 16, 200, 200},   {0xffff, 0, 65535, -200},
    };
    for (const Case_t& c : cases)
    {
        // A new HAL for each case, since the drift and the last clock would carry over from the
        // one before.
        RecordingMemAdapter mem;
        VideoInputFpgaHal input(mem);
        ClockRecoveryHal hal(mem, input);
        // Without this update the next one would start from the zero clock and jump, whatever the
        // drift.
        hal.CheckUpdateVideoInput(false, {}, false, kCta, kCta, 0, ENABLE_OFF);  // from the zero clock

        mem.ScriptReads(0x9a0c8, {c.firstRead, c.secondRead});
        // The return value is the magnitude before clamping; the clamped and signed value shows
        // only in the next periodic update.
        EXPECT_EQ(hal.UpdateFreqAdjustValue(), c.magnitude) << c.firstRead << " " << c.secondRead;
        // One Hz per unit of drift, and a step limit that lets the whole drift through.
        const ClockRecoveryConfig_t config{4000, 1, 6291456};
        // The sum is made in 64 signed bits so that a negative drift subtracts: 148500000 - 200 =
        // 148499800.
        EXPECT_EQ(hal.CheckUpdateVideoInput(false, config, false, kCta, kCta, 0, ENABLE_OFF).recoveryClock,
                  uint32_t(int64_t(kUnconfiguredNominal) + c.applied))
            << c.firstRead << " " << c.secondRead;
    }
}

TEST_F(ClockRecoveryHalTest, PeriodicUpdatesMoveByTheStepLimitButJumpPastSixInTenThousand)
{
    constexpr uint32_t R = kUnconfiguredNominal;
    Periodic(0);
    m_Mem.ClearRecord();
    // Opened after the first update, whose jump from the zero clock logs an error that would spoil
    // the empty check below.
    LogCapture log("korvalen.clockrecoveryfpgahal");
    const ClockRecoveryConfig_t config{40, 30, 6291456};  // step limit 40 / 4 = 10 for format 0

    Periodic(R + 1000, config);
    Periodic(R + 1000, config);
    Periodic(R - 1000, config);
    Periodic(R + 15, config);  // within the limit: taken whole
    Periodic(R + 15, config);  // no change: not loaded
    EXPECT_TRUE(log.Lines().empty());
    // 6 * (R / 10000) = 89100 Hz: a larger step is taken at once.
    Periodic(R + 100000, config);
    // The target R + 1000 is approached by 10 a call, then R - 1000 turns it back by 10. R + 15 is
    // 5 away and reached at once. From there R + 100000 is 99985 away, more than 89100, so it is
    // not limited.
    EXPECT_EQ(LoadedClocks(), (std::vector<uint32_t>{R + 10, R + 20, R + 10, R + 15, R + 100000}));
    EXPECT_EQ(log.Lines().size(), 1U);
}

TEST_F(ClockRecoveryHalTest, RtcpClockTooFarFromNominalIsIgnoredForTheLastAcceptedDifference)
{
    constexpr uint32_t R = kUnconfiguredNominal;
    Periodic(0);
    m_Mem.ClearRecord();
    const ClockRecoveryConfig_t config{400000, 30, 6291456};  // step limit 100000

    // The change of 1000 is below the step limit of 100000, so one update reaches it.
    EXPECT_EQ(Periodic(R + 1000, config), (ClockRecoveryStatus_t{R + 1000, R + 1000, 0}));
    // 7000000 away: the last accepted difference (1000) stays in force, and is not replaced.
    EXPECT_EQ(Periodic(R + 7000000, config), (ClockRecoveryStatus_t{R + 1000, R + 7000000, 0}));
    EXPECT_EQ(Periodic(R + 7000000, config).recoveryClock, R + 1000);
    // Exactly the maximum difference is accepted.
    Periodic(R + 6291456, config);
    // A clock too far below nominal is ignored just like one too far above, and the difference of
    // 6291456 accepted before it still applies.
    EXPECT_EQ(Periodic(R - 7000000, config).recoveryClock, R + 6291456);
    // No RTCP clock: back to nominal, and the remembered difference is 0.
    Periodic(0, config);
    EXPECT_EQ(Periodic(R - 7000000, config).recoveryClock, R);
    // Seven updates give three loads, because an update that leaves the clock unchanged writes
    // nothing.
    EXPECT_EQ(LoadedClocks(), (std::vector<uint32_t>{R + 1000, R + 6291456, R}));
}

TEST_F(ClockRecoveryHalTest, ConfigurationProgramsTheRatioTheClockAndResetsTheOutput)
{
    LogCapture log("korvalen.clockrecoveryfpgahal");
    m_Mem.SetWord(0x9a0c8, 0x00070000);
    EXPECT_EQ(Configure(kFhd60, kUhd60, 0, ENABLE_OFF), (ClockRecoveryStatus_t{148500000, 0, 7}));

    // Ratio M and N come first, then their load strobe 1, 0, then the flag for equal formats,
    // which is 0 here. The clock load follows and the output reset closes the sequence, so the
    // output restarts with the new clock already loaded.
    std::vector<Write_t> expected{{0x91a40, 1}, {0x91a44, 4}, {0x91a48, 1}, {0x91a48, 0}, {0x91a4c, 0}};
    for (const Write_t& write : ClockLoad(148500000, 1))  // 37125000 * 4 / 1
    {
        expected.push_back(write);
    }
    expected.push_back({0x9a018, 1});
    expected.push_back({0x9a018, 0});
    EXPECT_EQ(m_Mem.Writes(), expected);
    // The clock leaves zero here too, but in a configuration that is expected, so it is logged as
    // INFO and not as the error a periodic update gives.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "INFO SetRcvClockRatio() inputFormat:42 outputFormat:60 ratioM:4 ratioN:1",
                               "INFO CheckUpdateVideoInput() rcvClockFreq:37125000 rtcpVideoClock:0 "
                               "freqDifference:0 freqAdjustValue:0 adjustClock:148500000 "
                               "adjustClockLimited:148500000"}));

    // Equal formats: ratio 1 with its flag; a configuration always loads the clock.
    m_Mem.ClearRecord();
    Configure(kFhd60, kFhd60, 0, Enable_e(0));
    Configure(kFhd60, kFhd60, 0, Enable_e(0));
    EXPECT_EQ(m_Mem.WritesTo(0x91a4c), (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(LoadedClocks(), (std::vector<uint32_t>{148500000, 148500000}));  // 37125000, divider 4
    // Divider 4 is written as 0x41 and 0x40, twice, as the second configuration loads the clock
    // again although nothing changed.
    EXPECT_EQ(m_Mem.WritesTo(0x91a38), (std::vector<uint32_t>{0x41, 0x40, 0x41, 0x40}));
}

TEST_F(ClockRecoveryHalTest, OutputIsResetOnAChangeOfOutputFormatOrSeamlessStateAndAlwaysWithSeamlessOff)
{
    struct Step_t
    {
        DisplayType_e in, out;
        Enable_e seamless;
        bool reset;
    };
    // With seamless off each configuration resets. With it on, only the first one or a new output
    // format does; a new input format alone does not. In the last script going from ENABLE_ON to 0
    // is a change and resets, but a second 0 does not, so 0 behaves differently from ENABLE_OFF.
    const std::vector<std::vector<Step_t>> scripts = {
        {{kFhd60, kUhd60, ENABLE_OFF, true}, {kFhd60, kUhd60, ENABLE_OFF, true}},
        {{kFhd60, kUhd60, ENABLE_ON, true},
         {kFhd60, kUhd60, ENABLE_ON, false},
         {kUhd30, kUhd60, ENABLE_ON, false}},
        {{kFhd60, kUhd60, ENABLE_ON, true}, {kFhd60, kUhd30, ENABLE_ON, true}},
        {{kFhd60, kUhd60, ENABLE_ON, true},
         {kFhd60, kUhd60, Enable_e(0), true},
         {kFhd60, kUhd60, Enable_e(0), false}},
    };
    for (size_t script = 0; script < scripts.size(); ++script)
    {
        // Each script starts on a new HAL because the reset depends on the previous configuration;
        // the steps within a script share one.
        RecordingMemAdapter mem;
        VideoInputFpgaHal input(mem);
        ClockRecoveryHal hal(mem, input);
        for (size_t step = 0; step < scripts[script].size(); ++step)
        {
            const Step_t& s = scripts[script][step];
            mem.ClearRecord();
            RunPassingWaits([&] { hal.ConfigClockByVideoFormat(0, s.in, s.out, kCta, kCta, 0, s.seamless); });
            EXPECT_EQ(mem.WritesTo(0x9a018),
                      (s.reset ? std::vector<uint32_t>{1, 0} : std::vector<uint32_t>{}))
                << "script " << script << " step " << step;
        }
    }
}

TEST_F(ClockRecoveryHalTest, SeamlessSwitchingRunsAtTheOutputFormatsNominalClock)
{
    // No RTCP clock, one that would be accepted and one too far from nominal: with seamless on,
    // none of them may move the clock.
    for (uint32_t rtcp : {0U, kFhd60Nominal + 1000, kFhd60Nominal + 7000000})
    {
        m_Mem.ClearRecord();
        EXPECT_EQ(Configure(kFhd60, kUhd30, rtcp, ENABLE_ON).recoveryClock, 74250000U) << rtcp;
        // The output runs at 74250000, which is loaded as twice that with divider 2.
        EXPECT_EQ(ClockWrites(), ClockLoad(148500000, 2)) << rtcp;
        EXPECT_EQ(Periodic(rtcp, {}, ENABLE_ON).recoveryClock, 74250000U) << rtcp;
    }
}

TEST_F(ClockRecoveryHalTest, ClockIsLoadedWithTheDividerNearest148500000)
{
    struct Case_t
    {
        DisplayType_e out;
        uint32_t m, select;
    };
    const Case_t cases[] = {
        {kUhd60, 148500000, 1}, {kUhd5994, 148351000, 1}, {kUhd30, 148500000, 2},
        {kFhd60, 148500000, 4}, {k720p60, 148500000, 8},
    };
    for (const Case_t& c : cases)
    {
        m_Mem.ClearRecord();
        // Seamless on makes the clock the nominal value of the output format, so each case picks
        // its clock by the format alone. The 720p60 clock is 148500000 / 8 = 18562500.
        Configure(kFhd60, c.out, 0, ENABLE_ON);
        EXPECT_EQ(ClockWrites(), ClockLoad(c.m, c.select)) << c.out;
    }

    // 297000000 (an RTCP clock of twice nominal, ratio 4) loads 594000000 with divider 2.
    Configure(kFhd60, kUhd60, 0, ENABLE_OFF);
    m_Mem.ClearRecord();
    // The RTCP clock is 37125000 above nominal, within the wide limit of 100000000, so 74250000 *
    // 4 = 297000000. The divider is the larger clock over the smaller, 2 here as well, and the
    // loaded value is 297000000 * 2.
    EXPECT_EQ(Periodic(2 * kFhd60Nominal, {30, 30, 100000000}).recoveryClock, 297000000U);
    EXPECT_EQ(ClockWrites(), ClockLoad(594000000, 2));
}

TEST_F(ClockRecoveryHalTest, ZeroClockSwitchesTheGeneratorOff)
{
    Periodic(0);
    // A drift of -200 at 1000 Hz a unit cancels an RTCP clock of 200000 accepted by a wide limit.
    m_Mem.ScriptReads(0x9a0c8, {200, 0});
    // The scripted reads give 0 - 200 = -200, which is kept for the next update: 200000 - 200 *
    // 1000 = 0.
    m_Hal.UpdateFreqAdjustValue();
    m_Mem.ClearRecord();
    EXPECT_EQ(Periodic(200000, {30, 1000, 0xffffffff}).recoveryClock, 0U);
    // A clock of 0 has scale factor 0, so the select register gets only its load bit, 1 and then
    // 0.
    EXPECT_EQ(ClockWrites(),
              (std::vector<Write_t>{{0x91a30, 0}, {0x91a34, 200000000}, {0x91a38, 1}, {0x91a38, 0}}));
}

TEST_F(ClockRecoveryHalTest, InputIsValidAboveTenCounts)
{
    const std::vector<std::pair<uint32_t, bool>> cases = {
        {0, false}, {10, false}, {11, true}, {0xffffffff, true}};
    for (auto [count, valid] : cases)
    {
        m_Mem.ClearRecord();
        m_Mem.SetWord(0x92094, count);
        EXPECT_EQ(m_Hal.CheckInputValid(3), valid) << count;
        // The input number must be written to 0x92090 before the count is read from 0x92094, as it
        // selects which input is counted.
        EXPECT_EQ(m_Mem.Accesses(), (std::vector<Access_t>{{true, 0x92090, 3}, {false, 0x92094, count}}));
    }
}

TEST(ClockRecoveryHalArithmeticTest, ScaleFactorRoundsHalvesUp)
{
    struct Case_t
    {
        uint32_t a, b, factor;
    };
    // The factor is the larger value over the smaller, so swapping the arguments changes nothing,
    // and a zero on either side gives 0. 148500000 / 59400000 is exactly 2.5 and rounds to 3,
    // while 148500000 / 60000000 is 2.475 and gives 2.
    const Case_t cases[] = {
        {0, 5, 0},
        {5, 0, 0},
        {9, 9, 1},
        {148500000, 74250000, 2},
        {74250000, 148500000, 2},
        {148500000, 297000000, 2},
        {5, 2, 3},
        {2, 5, 3},
        {7, 3, 2},
        {148500000, 59400000, 3},
        {148500000, 60000000, 2},
    };
    for (const Case_t& c : cases)
    {
        EXPECT_EQ(ClockRecoveryHal::GetClockScaleFactor(c.a, c.b), c.factor) << c.a << " " << c.b;
    }
}

TEST(ClockRecoveryHalArithmeticTest, StepLimitScalesByOutputFormat)
{
    struct Case_t
    {
        uint32_t format, limit;
    };
    // The cases sit on both sides of each boundary: from 53 up the limit is whole, from 40 it is
    // halved, from 16 it is a third and below that a quarter, where 30 / 4 is cut to 7.
    for (const Case_t& c : {Case_t{68, 30}, Case_t{53, 30}, Case_t{52, 15}, Case_t{40, 15}, Case_t{39, 10},
                            Case_t{16, 10}, Case_t{15, 7}, Case_t{0, 7}})
    {
        EXPECT_EQ(ClockRecoveryHal::GetClockAdjustValue(DisplayType_e(c.format), 30), c.limit) << c.format;
    }
}
}  // namespace
