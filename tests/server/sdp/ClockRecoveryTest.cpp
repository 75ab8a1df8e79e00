// ClockRecovery on the real clock-recovery hardware layer over a recording register window, with
// the manual clock: the state machine per RTCP report, reprogramming, the settings a client
// changes, and the statistics it publishes.

#include "ClockRecovery.h"
#include "RtcpTestSupport.h"

#include "../../support/ManualClockRun.h"
#include "RecordingMemAdapter.h"
#include "VideoInputFpgaHal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// The start format: SetUp writes 60 for both input and output, so a report with this format and
// kStart matches what is programmed and steps the state machine instead of reprogramming.
constexpr DisplayType_e kUhd60 = DISPLAY_TYPE_3840x2160P_6000;
constexpr DisplayType_e kFhd60 = DISPLAY_TYPE_1920x1080P_6000;
constexpr VideoTimingStandard_e kStart = VideoTimingStandard_e(0);

// Reports go straight into AdjustClock and act within the call, while settings, output changes and
// published statistics pass through the board's engine and the schedule. A test therefore reads
// GetState right after Report but calls Run before it looks at published values.
class ClockRecoveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Open returns an error text, empty on success. The two formats are written before the
        // object exists, so that its first commit, which Run carries out, already programs 60 to
        // 60.
        ASSERT_EQ(m_Board.Open(false), "");
        m_Board.Write("videodecodeNativeFormat", ".1", "60");
        m_Board.Write("outputVideoFormat", ".0", "60");
        m_Recovery = std::make_unique<ClockRecovery>(ZEL::COid(".1"), m_Board.Server(), m_Schedule, m_Hal);
        Run();
    }
    void TearDown() override
    {
        // The recovery object was built on the board's server, so it has to go before the board
        // closes.
        m_Recovery.reset();
        m_Board.Close();
    }

    // Runs what is due on the schedule after ms; an output reset's hold passes on the manual clock.
    void Run(uint64_t ms = 0)
    {
        // Pending changes are delivered first, so that the work they put on the schedule is there
        // when it runs. The second wait below does the same for what that work published.
        m_Board.Engine().WaitForEvents();
        TestSupport::RunOnManualClock([&] {
            RtcpTest::RunSchedule(m_Schedule, ms);
            return 0;
        });
        m_Board.Engine().WaitForEvents();
    }
    // One RTCP status report, as the receive poll delivers it on the schedule.
    void Report(DisplayType_e format = kUhd60, VideoTimingStandard_e standard = kStart, uint32_t clock = 148500000)
    {
        TestSupport::RunOnManualClock([&] {
            m_Recovery->AdjustClock(format, standard, clock);
            return 0;
        });
    }
    // The record is not cleared in these tests, so this is the total since construction, the first
    // commit included: 1 means that nothing was reprogrammed after the start.
    size_t Programmings() const { return m_Mem.WritesTo(ClockRecoveryHal::REG_RATIO_N).size(); }
    std::string Published(const std::string& label) { return m_Board.Value(label, ".1"); }
    ZEL::CRet ClientWrite(const std::string& label, const std::string& value)
    {
        // Writes as a client does, so the result tells whether the write was accepted. The wait
        // delivers the resulting events before the caller goes on.
        const ZEL::CRet ret =
            m_Board.Engine().Transact("test", {ZEL::COp(label, ZEL::COid(".1"), ZEL::CParam(value))});
        m_Board.Engine().WaitForEvents();
        return ret;
    }
    std::string ClientRead(const std::string& label)
    {
        return m_Board.Engine().ClientRead("test", ZEL::CParam(label)).Val()[label][".1"].ToString("<none>");
    }

    // Declared first, so the manual clock is in force before the board and the schedule are built
    // and is released after they are gone.
    QW::Clock::CManualScope m_Clock;
    RtcpTest::UnitBoard m_Board;
    RecordingMemAdapter m_Mem;
    VideoInputFpgaHal m_Input{m_Mem};
    ClockRecoveryHal m_Hal{m_Mem, m_Input};
    QW::CSchedule m_Schedule;
    std::unique_ptr<ClockRecovery> m_Recovery;
};

// The path is 0 to 1 on the first report, a wait in 1 until a receive channel counts, then 2, then
// 3. In state 3 a report is measured without leaving the state.
TEST_F(ClockRecoveryTest, ReportsStepTheStatesAndTheFourthMeasures)
{
    // The first commit has programmed the start formats; its statistics are the cleared ones.
    EXPECT_EQ(Programmings(), 1u);
    // The minimum starts at the largest 32-bit value and the maximum at 0, so the first
    // measurement replaces both.
    Run(ClockRecovery::STATUS_PERIOD_MS);
    EXPECT_EQ(Published("clockrecoveryMinRecoveryClock"), "4294967295");
    EXPECT_EQ(Published("clockrecoveryMaxRecoveryClock"), "0");
    EXPECT_EQ(Published("clockrecoveryCurrentRtcpClock"), "0");

    Report();
    EXPECT_EQ(m_Recovery->GetState(), 1u);
    // No stream on either video receive channel: it waits.
    Report();
    Report();
    EXPECT_EQ(m_Recovery->GetState(), 1u);
    // Each of the two waiting reports selects channel 0 and then 3 to look for a stream. The first
    // report, which only left state 0, selected none.
    EXPECT_EQ(m_Mem.WritesTo(ClockRecoveryHal::REG_CHANNEL_SELECT), (std::vector<uint32_t>{0, 3, 0, 3}));
    m_Mem.SetWord(ClockRecoveryHal::REG_CHANNEL_COUNTER, 11);
    Report();
    EXPECT_EQ(m_Recovery->GetState(), 2u);
    Report();
    EXPECT_EQ(m_Recovery->GetState(), 3u);
    // Both 16-bit halves hold 0x40, which is the 64 expected below.
    m_Mem.SetWord(ClockRecoveryHal::REG_BUFFER_LEVEL, 0x00400040);
    // A clock 100 kHz under the default is measured, not taken for a format change: the state and
    // the programming count stay.
    Report(kUhd60, kStart, 148400000);
    EXPECT_EQ(m_Recovery->GetState(), 3u);
    EXPECT_EQ(Programmings(), 1u);

    Run(ClockRecovery::STATUS_PERIOD_MS);
    EXPECT_EQ(Published("clockrecoveryCurrentRtcpClock"), "148400000");
    EXPECT_EQ(Published("clockrecoveryMinRtcpClock"), "148400000");
    EXPECT_EQ(Published("clockrecoveryMaxRtcpClock"), "148400000");
    EXPECT_EQ(Published("clockrecoveryCurrentBufferLevel"), "64");
    EXPECT_NE(Published("clockrecoveryCurrentRecoveryClock"), "0");

    // A second measurement widens the range.
    Report(kUhd60, kStart, 148600000);
    // Measuring and publishing are separate steps: the new range shows only once the status period
    // has run.
    Run(ClockRecovery::STATUS_PERIOD_MS);
    EXPECT_EQ(Published("clockrecoveryMinRtcpClock"), "148400000");
    EXPECT_EQ(Published("clockrecoveryMaxRtcpClock"), "148600000");
    EXPECT_EQ(Published("clockrecoveryCurrentRtcpClock"), "148600000");
}

// With the counter set beforehand, three reports go 0, 1, 2, 3. A differing format then programs
// within AdjustClock, with no Run, and puts the state back to 0.
TEST_F(ClockRecoveryTest, ANewFormatReprogramsInTheSameCall)
{
    m_Mem.SetWord(ClockRecoveryHal::REG_CHANNEL_COUNTER, 11);
    for (int i = 0; i < 3; ++i)
        Report();
    EXPECT_EQ(m_Recovery->GetState(), 3u);
    Report(kFhd60, VIDEO_TIMING_STD_CTA861);
    EXPECT_EQ(Programmings(), 2u);
    EXPECT_EQ(m_Recovery->GetState(), 0u);
    // The same format again steps on.
    Report(kFhd60, VIDEO_TIMING_STD_CTA861);
    EXPECT_EQ(m_Recovery->GetState(), 1u);
    EXPECT_EQ(Programmings(), 2u);
}

TEST_F(ClockRecoveryTest, SettingsTakeEffectWithoutReprogramming)
{
    m_Mem.SetWord(ClockRecoveryHal::REG_CHANNEL_COUNTER, 11);
    for (int i = 0; i < 3; ++i)
        Report();
    ASSERT_TRUE(ClientWrite("clockrecoveryAdjustValue", "45").Success());
    EXPECT_EQ(ClientRead("clockrecoveryAdjustValue"), "45");
    // The client read is answered through GetVolatileVal, which knows the settings. For a
    // statistic such as clockrecoveryMinRtcpClock it returns null, as those are published instead.
    EXPECT_EQ(m_Recovery->GetVolatileVal("clockrecoveryAdjustValue", ZEL::COid(".1"), m_Board.Engine()).ToUInt32(0),
              45u);
    EXPECT_EQ(ClientRead("clockrecoveryMaxDiff"), "6291456");
    EXPECT_TRUE(m_Recovery->GetVolatileVal("clockrecoveryMinRtcpClock", ZEL::COid(".1"), m_Board.Engine()).IsNull());
    // Gives a commit the chance to run; state 3 and a count of 1 show that the setting caused
    // none.
    Run();
    EXPECT_EQ(m_Recovery->GetState(), 3u);
    EXPECT_EQ(Programmings(), 1u);

    // A clear request makes the next measurement clear instead of being recorded.
    Report(kUhd60, kStart, 148400000);
    ASSERT_TRUE(ClientWrite("clockrecoveryClearStatusApply", "1").Success());
    // This measurement is used up by the clear: 148450000 appears nowhere, and the minimum is back
    // at 4294967295.
    Report(kUhd60, kStart, 148450000);
    Run(ClockRecovery::STATUS_PERIOD_MS);
    EXPECT_EQ(Published("clockrecoveryMinRtcpClock"), "4294967295");
    EXPECT_EQ(Published("clockrecoveryCurrentRtcpClock"), "0");
    EXPECT_EQ(Published("clockrecoveryMaxBufferLevel"), "0");
    Report(kUhd60, kStart, 148450000);
    Run(ClockRecovery::STATUS_PERIOD_MS);
    // 148450000 rather than the earlier 148400000 shows that the old range is gone.
    EXPECT_EQ(Published("clockrecoveryMinRtcpClock"), "148450000");
}

// Each accepted change adds exactly one programming, from 1 up to 4. Zero is ignored for the
// format alone: the timing standard going back to 0 counts as a change.
TEST_F(ClockRecoveryTest, OutputChangesReprogramExceptAFormatOfZero)
{
    m_Board.Write("outputVideoFormat", ".0", "0");
    Run();
    EXPECT_EQ(Programmings(), 1u);
    m_Board.Write("outputVideoTimingStandard", ".0", "1");
    Run();
    EXPECT_EQ(Programmings(), 2u);
    m_Board.Write("outputVideoTimingStandard", ".0", "0");
    Run();
    EXPECT_EQ(Programmings(), 3u);
    m_Board.Write("inputselectionSeamlessSwitchingState", ".0", "1");
    Run();
    EXPECT_EQ(Programmings(), 4u);
    // Reprogramming starts the machine again.
    Report();
    EXPECT_EQ(m_Recovery->GetState(), 1u);
}
}  // namespace
