/*
 * Drives a PtpPort directly on the test's own thread. Feed parses a built message and passes it to
 * Handle, and the port answers through its getters and by appending to a list of reports. Two
 * times run side by side: m_Now, moved by hand, serves qualification and expiry, while the local
 * time given with a message serves the time stamps. A full measurement needs two Announces, a
 * Sync, a Delay_Req taken from the port and the Delay_Resp that matches it.
 */
#include "PtpPort.h"

#include "../../support/PtpMessages.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{
using namespace PtpStack;
namespace Ptp = TestSupport::Ptp;

constexpr uint8_t UNIT_MAC[6] = {0x02, 0x00, 0x00, 0x36, 0x00, 0x01};
constexpr uint32_t UNIT_IP = 0x0A240001;  // 10.36.0.1
constexpr uint32_t MASTER_IP = 0x0A240002;
// These units are all nanoseconds. MS is unsigned to go with m_Now, while US and S are signed
// because offsets can be negative.
constexpr uint64_t MS = 1000000;
constexpr int64_t US = 1000;
constexpr int64_t S = NS_PER_S;

class PtpPortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Port.SetSource(UNIT_MAC, UNIT_IP);
        m_Port.Start(m_Now);
    }

    // localNs is the local receive time, which is t2 for a Sync. Announces leave it at 0, since
    // their handling goes by m_Now.
    void Feed(const std::vector<uint8_t>& bytes, int64_t localNs = 0, uint32_t srcIp = MASTER_IP)
    {
        Message_t message;
        // A failed ASSERT leaves only Feed, not the test that called it.
        ASSERT_EQ(ParseMessage(bytes.data(), bytes.size(), message), Parse_e::OK);
        m_Port.Handle(message, srcIp, localNs, m_Now, m_Reports);
    }

    // Master n announces twice (so it qualifies) 250 ms apart.
    void Announce(uint8_t n, uint8_t priority1 = 128)
    {
        Feed(Ptp::AnnounceOf(n, priority1, 0));
        // m_Now stays at the time of the second Announce, so callers can work out expiry times
        // straight from it.
        m_Now += 250 * MS;
        Feed(Ptp::AnnounceOf(n, priority1, 1));
    }

    // The reports so far as kinds per grandmaster (last octet), then forgotten.
    std::vector<std::pair<uint8_t, ptp_master_event_e>> TakeKinds()
    {
        std::vector<std::pair<uint8_t, ptp_master_event_e>> kinds;
        for (const PtpPort::Report_t& report : m_Reports)
        {
            // The last octet is enough to tell masters apart, as MasterPort(n) puts n there.
            kinds.emplace_back(report.master.clockIdentity[7], report.kind);
        }
        m_Reports.clear();
        return kinds;
    }

    // The last record reported of each master.
    std::map<uint8_t, ptp_foreign_master_t> Latest() const
    {
        std::map<uint8_t, ptp_foreign_master_t> latest;
        for (const PtpPort::Report_t& report : m_Reports)
        {
            // A later report overwrites an earlier one, so the map shows where each master ended
            // up. Asking it with at() for a master never reported throws and fails the test.
            latest[report.master.clockIdentity[7]] = report.master;
        }
        return latest;
    }

    PtpPort m_Port;
    // The port only appends here, so tests clear the list before they look for new reports.
    PtpPort::Reports_t m_Reports;
    uint64_t m_Now = 1000 * S;
};

TEST_F(PtpPortTest, ReportsEveryMasterAndFollowsTheBestQualifiedOne)
{
    Feed(Ptp::AnnounceOf(1, 128));
    Feed(Ptp::AnnounceOf(2, 100));
    using Kinds = std::vector<std::pair<uint8_t, ptp_master_event_e>>;
    EXPECT_EQ(TakeKinds(), (Kinds{{1, PTP_MASTER_ADDED}, {2, PTP_MASTER_ADDED}}));
    EXPECT_EQ(m_Port.State(), PtpPort::STATE_LISTENING) << "one Announce does not qualify a master";

    m_Now += 250 * MS;
    Feed(Ptp::AnnounceOf(1, 128, 1));
    Feed(Ptp::AnnounceOf(2, 100, 1));
    const auto latest = Latest();
    // Master 1 qualifies first, but master 2 takes over with its lower priority1, 100 against 128.
    // Latest shows the state after that change.
    EXPECT_EQ(latest.at(1).isSyncMaster, 0);
    EXPECT_EQ(latest.at(2).isSyncMaster, 1);
    const ptp_foreign_master_t& best = latest.at(2);
    EXPECT_EQ(best.domainNumber, 127);
    EXPECT_EQ(best.srcIpAddress, MASTER_IP);
    // Handle is given no MAC, so the port gets it from the clock identity 00 1B 19 FF FE 00 00 02
    // by leaving out FF FE.
    EXPECT_EQ(std::vector<uint8_t>(best.srcMacAddress, best.srcMacAddress + 6),
              (std::vector<uint8_t>{0x00, 0x1B, 0x19, 0x00, 0x00, 0x02}));
    EXPECT_EQ(best.priority1, 100);
    EXPECT_EQ(best.priority2, 128);
    EXPECT_EQ(best.clockClass, 6);
    EXPECT_EQ(best.clockAccuracy, 0x21);
    EXPECT_EQ(best.timeSource, 0x20);
    EXPECT_EQ(best.clockIdentity[3], 0xFF);

    TakeKinds();
    m_Now += 250 * MS;
    Feed(Ptp::AnnounceOf(2, 100, 2));
    EXPECT_TRUE(TakeKinds().empty()) << "an Announce that changes nothing reports nothing";

    // The sync master is still waited for: following starts with its first Sync.
    EXPECT_EQ(m_Port.State(), PtpPort::STATE_LISTENING);
    Feed(Ptp::Sync(Ptp::MasterPort(1), 1, Ptp::Stamp(10), false), 10 * S);
    EXPECT_EQ(m_Port.State(), PtpPort::STATE_LISTENING) << "a Sync of another master";
    Feed(Ptp::Sync(Ptp::MasterPort(2), 1, Ptp::Stamp(10), false), 10 * S);
    EXPECT_EQ(m_Port.State(), PtpPort::STATE_UNCALIBRATED);
}

TEST_F(PtpPortTest, MastersOfOtherDomainsAreReportedButFollowedOnlyInTheirDomain)
{
    // Domain 0, while the port is in 127. Priority1 1 would beat the 200 of master 4 if the domain
    // did not count.
    Feed(Ptp::AnnounceOf(3, 1, 0, 0));
    m_Now += 250 * MS;
    Feed(Ptp::AnnounceOf(3, 1, 1, 0));
    Announce(4, 200);
    auto latest = Latest();
    EXPECT_EQ(latest.at(3).domainNumber, 0);
    EXPECT_EQ(latest.at(3).isSyncMaster, 0);
    EXPECT_EQ(latest.at(4).isSyncMaster, 1);

    m_Reports.clear();
    // The choice is made again at once among the masters already known, with no further Announce.
    ASSERT_TRUE(m_Port.SetDomain(0, m_Now, m_Reports));
    latest = Latest();
    EXPECT_EQ(latest.at(3).isSyncMaster, 1);
    EXPECT_EQ(latest.at(4).isSyncMaster, 0);
    // A refused domain leaves the current one in place.
    EXPECT_FALSE(m_Port.SetDomain(128, m_Now, m_Reports));
    EXPECT_EQ(m_Port.Domain(), 0);
}

TEST_F(PtpPortTest, ForgetsAMasterFourAnnounceIntervalsAfterItsLastAnnounce)
{
    Announce(1);
    Feed(Ptp::Sync(Ptp::MasterPort(1), 1, Ptp::Stamp(10), false), 10 * S);
    ASSERT_EQ(m_Port.State(), PtpPort::STATE_UNCALIBRATED);
    // Four intervals of 250 ms, counted from the second Announce. The Sync in between does not
    // extend the time.
    EXPECT_EQ(m_Port.NextExpiryNs(), m_Now + 1000 * MS);
    m_Reports.clear();

    // One nanosecond before the deadline the master stays; at the deadline itself it goes.
    m_Port.Expire(m_Now + 1000 * MS - 1, m_Reports);
    EXPECT_TRUE(m_Reports.empty());
    m_Port.Expire(m_Now + 1000 * MS, m_Reports);
    ASSERT_EQ(m_Reports.size(), 1U);
    EXPECT_EQ(m_Reports[0].kind, PTP_MASTER_REMOVED);
    EXPECT_EQ(m_Reports[0].master.clockIdentity[7], 1);
    EXPECT_EQ(m_Port.State(), PtpPort::STATE_LISTENING) << "the master it followed is lost";
    EXPECT_EQ(m_Port.MasterCount(), 0U);
    // With no master left there is nothing to wait for, which the port expresses as the largest
    // time.
    EXPECT_EQ(m_Port.NextExpiryNs(), UINT64_MAX);
}

TEST_F(PtpPortTest, AMasterThatAnnouncesLessOftenIsTimedByItsOwnInterval)
{
    Ptp::Announce_t slow;
    slow.header.logMessageInterval = 1;  // every 2 s, while the port is set for 250 ms
    Feed(Ptp::Announce(slow));
    m_Now += 2000 * MS;
    slow.header.sequenceId = 1;
    Feed(Ptp::Announce(slow));
    EXPECT_EQ(Latest().at(1).isSyncMaster, 1) << "two Announces 2 s apart qualify it";
    // Four intervals of 2 s are 8000 ms, so the master is still there after 7999 ms. With the
    // port's own 250 ms it would have gone after 1000 ms.
    m_Port.Expire(m_Now + 7999 * MS, m_Reports);
    EXPECT_EQ(m_Port.MasterCount(), 1U);

    ASSERT_TRUE(m_Port.SetLogAnnounceInterval(2, m_Now, m_Reports));
    // 2^2 s = 4 s, and four of those are 16 s, still counted from the last Announce.
    EXPECT_EQ(m_Port.NextExpiryNs(), m_Now + 16000 * MS) << "the longer configured interval counts";
    EXPECT_FALSE(m_Port.SetLogAnnounceInterval(-4, m_Now, m_Reports));
    EXPECT_FALSE(m_Port.SetLogAnnounceInterval(5, m_Now, m_Reports));
    EXPECT_EQ(m_Port.LogAnnounceInterval(), 2);
}

TEST_F(PtpPortTest, EndToEndDelayAndOffsetFromTheFourTimeStamps)
{
    Announce(1);
    // t1 = 10 s (one-step), t2 = 10 s + 150 us.
    Feed(Ptp::Sync(Ptp::MasterPort(1), 7, Ptp::Stamp(10), false), 10 * S + 150 * US);
    ASSERT_TRUE(m_Port.HasOffset());
    // Without a delay the offset is just t2 - t1.
    EXPECT_EQ(m_Port.Offset(), 150 * US) << "no delay measured yet";
    ASSERT_TRUE(m_Port.DelayReqDue()) << "the first Delay_Req goes with the first Sync";

    uint8_t frame[500];
    // The time passed in becomes the time stamp in the message and is kept as t3 for the delay.
    const size_t length = m_Port.TakeDelayReq(frame, sizeof(frame), 11 * S, m_Now);  // t3 = 11 s
    ASSERT_GT(length, 0U);
    EXPECT_FALSE(m_Port.DelayReqDue());
    // A request can be taken only once; until another is due the result is length 0.
    EXPECT_EQ(m_Port.TakeDelayReq(frame, sizeof(frame), 11 * S, m_Now), 0U);
    const Ptp::SentFrame_t sent = Ptp::ReadFrame(frame, length);
    ASSERT_EQ(sent.parse, Parse_e::OK);
    EXPECT_EQ(sent.srcIp, UNIT_IP);
    EXPECT_EQ(sent.message.header.source, m_Port.Identity());
    EXPECT_EQ(sent.message.timestamp, Ptp::Stamp(11));

    // A Delay_Resp for another request, another port or from another master changes nothing.
    const uint16_t seq = sent.message.header.sequenceId;
    Feed(Ptp::DelayResp(Ptp::MasterPort(1), seq + 1, Ptp::Stamp(11, 50000), m_Port.Identity()));
    Feed(Ptp::DelayResp(Ptp::MasterPort(1), seq, Ptp::Stamp(11, 50000), Ptp::MasterPort(9)));
    Feed(Ptp::DelayResp(Ptp::MasterPort(2), seq, Ptp::Stamp(11, 50000), m_Port.Identity()));
    EXPECT_FALSE(m_Port.HasDelay());

    // t4 = 11 s + 50 us: delay (150 + 50) / 2 = 100 us, offset 150 - 100 = 50 us.
    Feed(Ptp::DelayResp(Ptp::MasterPort(1), seq, Ptp::Stamp(11, 50000), m_Port.Identity()));
    ASSERT_TRUE(m_Port.HasDelay());
    EXPECT_EQ(m_Port.MeanPathDelay(), 100 * US);
    // The offset is worked out again from the Sync already taken once the delay is known, without
    // waiting for the next Sync.
    EXPECT_EQ(m_Port.Offset(), 50 * US);
}

TEST_F(PtpPortTest, TwoStepSyncTakesItsFollowUpInEitherOrderWithBothCorrections)
{
    Announce(1);
    // Corrections are nanoseconds scaled by 2^16, hence the shift.
    const int64_t syncCorrection = int64_t{2000} << 16;  // 2 us
    const int64_t followUpCorrection = int64_t{1000} << 16;
    // The Follow_Up overtakes its Sync.
    Feed(Ptp::FollowUp(Ptp::MasterPort(1), 3, Ptp::Stamp(20), followUpCorrection));
    // The Follow_Up is kept until the Sync with the same sequence number brings t2.
    EXPECT_FALSE(m_Port.HasOffset());
    Feed(Ptp::Sync(Ptp::MasterPort(1), 3, Ptp::Stamp(0), true, syncCorrection), 20 * S + 10 * US);
    ASSERT_TRUE(m_Port.HasOffset());
    // The Sync's own zero time stamp is not used, as the two-step flag is set: t1 is the 20 s of
    // the Follow_Up, and 10 - 2 - 1 = 7 us.
    EXPECT_EQ(m_Port.Offset(), 7 * US) << "10 us less both corrections";

    Feed(Ptp::Sync(Ptp::MasterPort(1), 4, Ptp::Stamp(0), true), 21 * S - 4 * US);
    EXPECT_EQ(m_Port.Offset(), 7 * US) << "a two-step Sync waits for its Follow_Up";
    Feed(Ptp::FollowUp(Ptp::MasterPort(1), 5, Ptp::Stamp(21)));
    EXPECT_EQ(m_Port.Offset(), 7 * US) << "a Follow_Up of another Sync";
    Feed(Ptp::FollowUp(Ptp::MasterPort(1), 4, Ptp::Stamp(21)));
    // Taken 4 us before the master's 21 s, with no corrections and no delay measured, so the
    // offset is negative.
    EXPECT_EQ(m_Port.Offset(), -4 * US);
}

TEST_F(PtpPortTest, LocalUtcIsCountedOnThePtpTimescaleWhenTheMasterVouchesForItsUtcOffset)
{
    Ptp::Announce_t tai;
    tai.header.flags = FLAG_PTP_TIMESCALE | FLAG_UTC_OFFSET_VALID;
    tai.currentUtcOffset = 37;
    Feed(Ptp::Announce(tai));
    m_Now += 250 * MS;
    tai.header.sequenceId = 1;
    Feed(Ptp::Announce(tai));
    // The master's TAI 47 s is the local UTC 10 s.
    Feed(Ptp::Sync(Ptp::MasterPort(1), 1, Ptp::Stamp(47), false), 10 * S + 20 * US);
    // 47 s less the announced 37 s is 10 s of UTC, which leaves the 20 us.
    EXPECT_EQ(m_Port.Offset(), 20 * US);
    uint8_t frame[500];
    const Ptp::SentFrame_t sent = Ptp::ReadFrame(frame, m_Port.TakeDelayReq(frame, sizeof(frame), 11 * S, m_Now));
    // The way out adds what the way in takes off: 11 + 37 = 48 s.
    EXPECT_EQ(sent.message.timestamp, Ptp::Stamp(48)) << "the Delay_Req carries PTP time";
}

TEST_F(PtpPortTest, IgnoresItsOwnMessagesOtherProfilesAndMastersBeyondTheTable)
{
    Ptp::Announce_t own;
    own.header.source = m_Port.Identity();
    Feed(Ptp::Announce(own));
    std::vector<uint8_t> otherSdo = Ptp::AnnounceOf(2, 128);
    // Sets a bit in the upper half of octet 0 and leaves the message type in the lower half alone.
    // The message still parses, so it is the port that drops it.
    otherSdo[0] |= 0x10;
    Feed(otherSdo);
    EXPECT_TRUE(m_Reports.empty());

    for (int n = 0; n < 40; ++n)
    {
        Feed(Ptp::AnnounceOf(static_cast<uint8_t>(n + 10), 128));
    }
    EXPECT_EQ(m_Port.MasterCount(), PtpPort::MAX_FOREIGN_MASTERS);
    // Masters that find the table full are not reported either, and none already in it is pushed
    // out to make room.
    EXPECT_EQ(m_Reports.size(), PtpPort::MAX_FOREIGN_MASTERS);
}

TEST_F(PtpPortTest, StopReportsEveryMasterRemovedAndDisablesThePort)
{
    Announce(1);
    Announce(2, 100);
    m_Reports.clear();
    PtpPort::Reports_t removals;
    m_Port.Stop(&removals);
    ASSERT_EQ(removals.size(), 2U);
    for (const PtpPort::Report_t& report : removals)
    {
        EXPECT_EQ(report.kind, PTP_MASTER_REMOVED);
        // This holds for master 2 as well, which was the sync master until the stop.
        EXPECT_EQ(report.master.isSyncMaster, 0);
    }
    EXPECT_FALSE(m_Port.IsRunning());
    EXPECT_EQ(m_Port.State(), PtpPort::STATE_DISABLED);
    // Parsing does not depend on the port, so the ASSERT in Feed still holds and it is Handle that
    // ignores the message.
    Feed(Ptp::AnnounceOf(1, 128));
    EXPECT_TRUE(m_Reports.empty()) << "a stopped port takes nothing";
}
}  // namespace
