/*
 * Drives the sync IP channel through set-up, buffer announcement, reset and clean-up, with
 * XvfbsyncTest making named library calls fail and counting live channels, added buffers and error
 * resets. The device is an ordinary file under a scratch root, so whether it can be opened is up
 * to the test. Results are read from return values, those counters and the captured log. Log
 * counts add up over a whole test, so later expectations include the lines that earlier steps left
 * behind.
 */
#include "SyncIpControlHal.h"

#include "../../support/ManualClockRun.h"
#include "../LogCapture.h"

#include "Clock.h"
#include "Path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
class SyncIpControlHalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The directory comes first because an ofstream does not create missing parents. The file
        // may be empty: it only has to exist, or Start fails to open it with errno 2.
        std::filesystem::create_directories(m_Root("/dev"));
        std::ofstream(m_Root(SyncIpControlHal::SYNC_IP_DEVICE));
        // XvfbsyncTest keeps its state outside the fixture, so it is reset before and after a
        // test; a failure still queued would otherwise hit the next test's calls.
        XvfbsyncTest::Reset();
    }
    void TearDown() override { XvfbsyncTest::Reset(); }

    // Counts lines rather than occurrences, matching anywhere in the line. Putting the level in
    // front, as in "ERROR Failed", also pins the level the line was logged at.
    size_t Count(const std::string& part) const
    {
        const auto lines = m_Log.Lines();
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return line.find(part) != std::string::npos; }));
    }

    QW::Path::CScopedRoot m_Root;
    LogCapture m_Log{"kvz.SyncIpControlHal"};
};

// The channel receives these values in another order: the last one, 42, comes out as the first
// word of the added buffer, and the third as the second word.
SyncIpControlHal::Config_t Picture1080p()
{
    return {1920, 1080, 0x3231564E, 2048, 2048, 42};
}

TEST_F(SyncIpControlHalTest, SetUpAnnouncesBuffersAndCleansUp)
{
    {
        SyncIpControlHal hal;
        EXPECT_FALSE(hal.EncSyncChanAddBuffer(Picture1080p())) << "not set up: nothing announced";
        hal.Stop();
        // One line for the two calls above together: only one of them logs it.
        EXPECT_EQ(Count("INFO SyncIp is not init."), 1u);
        hal.Start();
        hal.Start();
        EXPECT_EQ(Count("SyncIp is set up."), 1u);
        EXPECT_EQ(Count("SyncIp is already init."), 1u) << "the second start keeps the channel";
        EXPECT_EQ(XvfbsyncTest::LiveChannels(), 1u);

        ASSERT_TRUE(hal.EncSyncChanAddBuffer(Picture1080p()));
        const auto added = XvfbsyncTest::AddedBuffers();
        ASSERT_EQ(added.size(), 1u);
        // Reads the library's struct as twelve 32-bit words, so a moved or resized field shows up
        // as a shifted value.
        const auto* words = reinterpret_cast<const uint32_t*>(&added[0]);
        const std::vector<uint32_t> expected = {42, 0x3231564E, 1920, 1080, 0, 2048, 2211840, 2048,
                                                0,  2048,       2211840, 2048};
        EXPECT_EQ(std::vector<uint32_t>(words, words + 12), expected) << "1080 x 2048 in the seventh and eleventh";

        hal.Reset();
        // Reset is one clean-up followed by one set-up, so the live channel count stays at 1
        // instead of growing to 2.
        EXPECT_EQ(Count("SyncIp is cleaned up."), 1u);
        EXPECT_EQ(Count("SyncIp is set up."), 2u);
        EXPECT_EQ(XvfbsyncTest::LiveChannels(), 1u);
    }
    EXPECT_EQ(Count("SyncIp is cleaned up."), 2u) << "the destructor cleans up";
    EXPECT_EQ(XvfbsyncTest::LiveChannels(), 0u);

    // Reset before any set-up says so, then sets up.
    SyncIpControlHal fresh;
    // The totals carry on from the first object: one "not init" line becomes two, and two set-ups
    // become three.
    fresh.Reset();
    EXPECT_EQ(Count("SyncIp is not init."), 2u);
    EXPECT_EQ(Count("SyncIp is set up."), 3u);
}

TEST_F(SyncIpControlHalTest, ARunOfRefusalsIsReportedOnceAndRecoveryAfterEightSuccesses)
{
    SyncIpControlHal hal;
    hal.Start();
    // The report state is process-wide: one refusal and eight successes leave it clear.
    XvfbsyncTest::FailCalls("xvfbsync_enc_sync_chan_add_buffer", 1);
    for (int i = 0; i < 9; ++i)
        hal.EncSyncChanAddBuffer(Picture1080p());
    // The warm-up may log lines of its own, so the checks below compare with these baselines and
    // not with fixed numbers.
    const size_t errorsBefore = Count("Failed to add buffer to syncip channel");
    const size_t recoveriesBefore = Count("Successfully add buffer to syncip channel");

    XvfbsyncTest::FailCalls("xvfbsync_enc_sync_chan_add_buffer", 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(hal.EncSyncChanAddBuffer(Picture1080p()));
    EXPECT_EQ(Count("ERROR Failed to add buffer to syncip channel"), errorsBefore + 1);
    // Seven successes are one short of the threshold, so the recovery line has to wait for the
    // eighth call below.
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(hal.EncSyncChanAddBuffer(Picture1080p()));
    EXPECT_EQ(Count("Successfully add buffer to syncip channel"), recoveriesBefore);
    EXPECT_TRUE(hal.EncSyncChanAddBuffer(Picture1080p()));
    EXPECT_EQ(Count("Successfully add buffer to syncip channel"), recoveriesBefore + 1);
}

TEST_F(SyncIpControlHalTest, ARaisedChannelErrorIsClearedEvenByARefusedAnnouncement)
{
    SyncIpControlHal hal;
    hal.Start();
    XvfbsyncTest::RaiseChannelErrors();
    XvfbsyncTest::FailCalls("xvfbsync_enc_sync_chan_add_buffer", 1);
    EXPECT_FALSE(hal.EncSyncChanAddBuffer(Picture1080p()));
    EXPECT_EQ(XvfbsyncTest::ErrorResets(), 1u);
    EXPECT_TRUE(hal.EncSyncChanAddBuffer(Picture1080p()));
    EXPECT_EQ(XvfbsyncTest::ErrorResets(), 1u) << "cleared once";

    // A failed buffer allocation also makes the announcement return false, but under a message of
    // its own.
    XvfbsyncTest::FailCalls("xvfbsync_xlnxll_buf_new", 1);
    EXPECT_FALSE(hal.EncSyncChanAddBuffer(Picture1080p()));
    EXPECT_EQ(Count("ERROR Failed to allocate xlnxllbuf"), 1u);
}

TEST_F(SyncIpControlHalTest, EachFailingSetUpStepIsLoggedAndTheNextStartTriesAgain)
{
    // Listed in the order the steps run. A queued failure is used up by one call, so in each later
    // round the earlier steps succeed and the named one is reached. There is no Stop between
    // rounds: if a failed Start left the object marked as set up, the next Start would return
    // early and the expected error would be missing.
    const std::pair<const char*, const char*> steps[] = {
        {"xvfbsync_syncip_chan_populate", "Failed to populate syncip channel"},
        {"xvfbsync_enc_sync_chan_populate", "Failed to populate encoder syncip channel"},
        {"xvfbsync_enc_sync_chan_enable", "Failed to enable encoder syncip channel"},
        {"xvfbsync_enc_sync_chan_set_intr_mask", "Failed to set interrupt mask for encoder syncip channel"},
    };
    SyncIpControlHal hal;
    for (const auto& [call, message] : steps)
    {
        SCOPED_TRACE(call);
        XvfbsyncTest::FailCalls(call, 1);
        hal.Start();
        EXPECT_EQ(Count(std::string("ERROR ") + message), 1u);
        EXPECT_FALSE(hal.EncSyncChanAddBuffer(Picture1080p()));
        EXPECT_EQ(XvfbsyncTest::LiveChannels(), 0u) << "nothing is left bound";
    }
    hal.Start();
    EXPECT_TRUE(hal.EncSyncChanAddBuffer(Picture1080p()));
    XvfbsyncTest::FailCalls("xvfbsync_enc_sync_chan_depopulate", 1);
    hal.Stop();
    EXPECT_EQ(Count("ERROR Failed to depopulate encoder syncip channel"), 1u);
    // A total of one also shows that the four failed starts did not log a clean-up.
    EXPECT_EQ(Count("SyncIp is cleaned up."), 1u) << "the clean-up goes on";

    // Without the device: two tries 10 ms apart, both logged.
    std::filesystem::remove(m_Root(SyncIpControlHal::SYNC_IP_DEVICE));
    QW::Clock::CManualScope clock;
    // Start waits on the clock between its two tries, so under a manual clock it must run while
    // the time is moved on. It gets as far as opening the device only because Stop ran before; on
    // a live channel it would just report that it is already set up.
    TestSupport::RunOnManualClock([&] { hal.Start(); }, {}, 10);
    EXPECT_EQ(Count("ERROR Failed to open syncip device, errno: 2, errstr: No such file or directory"), 1u);
    EXPECT_EQ(Count("ERROR Failed to open syncip device again, errno: 2"), 1u);
    EXPECT_FALSE(hal.EncSyncChanAddBuffer(Picture1080p()));
}
}  // namespace
