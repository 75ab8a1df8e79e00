/*
 * Runs the whole stack through its C functions, in the order open, callback, start, messages in
 * and frames out, stop, close. A message handed in takes effect before the call returns, so state
 * and offset can be read straight after it. Reports about masters come on the stack's own thread
 * instead, and Reports collects them under a lock for the test to wait on. Time stamps come from
 * s_LocalNs, set by the test, whereas expiry runs on QW::Clock, which one test moves by hand.
 */
#include "PtpClock.h"
#include "PtpStack.h"

#include "../../server/LogCapture.h"
#include "../../support/PtpMessages.h"

#include "Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <vector>

namespace
{
namespace Ptp = TestSupport::Ptp;
using PtpStack::NS_PER_S;

constexpr uint8_t MAC1[6] = {0x02, 0x00, 0x00, 0x36, 0x00, 0x01};
constexpr uint8_t MAC2[6] = {0x02, 0x00, 0x00, 0x36, 0x00, 0x02};
// The open takes addresses as octets in written order, while received messages carry theirs as one
// number: MASTER_IP is 10.36.0.2.
constexpr uint8_t IP1[4] = {10, 36, 0, 1};
constexpr uint8_t IP2[4] = {10, 36, 1, 1};
constexpr uint32_t MASTER_IP = 0x0A240002;
constexpr std::chrono::seconds GUARD(10);  // keeps a broken test from hanging; measures nothing

// The stack's local clock, as a test sets it.
std::atomic<int64_t> s_LocalNs{0};
// The value is not reset between tests, so a test that depends on it sets it before the Sync or
// the Delay_Req concerned.
int64_t LocalNow() { return s_LocalNs.load(); }

// What the master callback received, in order.
class Reports
{
public:
    // Runs on the stack's thread. The record is copied under the lock, so the test never reads the
    // stack's own one.
    static void Callback(void* context, ptp_foreign_master_t& master, ptp_master_event_e kind)
    {
        auto* self = static_cast<Reports*>(context);
        std::lock_guard<std::mutex> lock(self->m_Mutex);
        self->m_Seen.push_back({master, kind});
        self->m_Changed.notify_all();
    }

    struct Seen_t
    {
        ptp_foreign_master_t master;
        ptp_master_event_e kind;
    };

    // Waits until count reports have come.
    std::vector<Seen_t> WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // On a timeout this returns whatever has come so far, so callers check the size. Reports
        // are not removed, and count therefore runs from the start of the test.
        m_Changed.wait_for(lock, GUARD, [&] { return m_Seen.size() >= count; });
        return m_Seen;
    }
    // Does not wait, which lets a test show that a report is already there or that none has come.
    std::vector<Seen_t> Seen()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Seen;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<Seen_t> m_Seen;
};

class PtpStackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the open and taken back after the close, so the clock does not change under
        // an open stack.
        PtpStack::SetTimeSource(&LocalNow);
        ASSERT_EQ(ptp_task_vipa_open(nullptr, nullptr, nullptr, MAC1, MAC2, IP1, IP2, 0), PTP_OK);
        ptp_set_master_callback_fn(&Reports::Callback, &m_Reports);
    }
    void TearDown() override
    {
        // Tests may leave the stack running or may have closed it already; the close has to cope
        // with both.
        ptp_task_vipa_close();
        PtpStack::SetTimeSource(nullptr);
    }

    static int Hand(const std::vector<uint8_t>& message, uint32_t srcIp = MASTER_IP)
    {
        // The engine's receive buffer: words, so the message is aligned as there.
        std::vector<uint32_t> words((message.size() + 3) / 4);
        // The buffer is rounded up to whole words, 10 octets taking 3 words, but the length passed
        // on stays 10.
        std::memcpy(words.data(), message.data(), message.size());
        return ptp_net_vipa_set_rcv_ptp_pkt(words.data(), static_cast<uint32_t>(message.size()), 0, srcIp);
    }

    static int State()
    {
        int state = -1;
        // -1 stands for a failed call, so a comparison with a real state fails rather than reading
        // an unset value.
        return libptp_get_ptp_state(&state) == PTP_OK ? state : -1;
    }

    // Master 1 announced twice and its first Sync (t1 = 10 s) taken at t2 = 10 s + 150 us.
    void Follow()
    {
        ASSERT_EQ(ptp_task_vipa_start(), PTP_OK);
        ASSERT_EQ(Hand(Ptp::AnnounceOf(1, 128, 0)), PTP_OK);
        ASSERT_EQ(Hand(Ptp::AnnounceOf(1, 128, 1)), PTP_OK);
        // Must be set before the Sync is handed in, because the stack reads its clock for t2 at
        // that moment.
        s_LocalNs = 10 * NS_PER_S + 150000;
        ASSERT_EQ(Hand(Ptp::Sync(Ptp::MasterPort(1), 1, Ptp::Stamp(10), false)), PTP_OK);
        // The first Sync is enough for this state; no delay has been measured yet.
        ASSERT_EQ(State(), PTP_PORT_STATE_LOCKED);
    }

    // Outlives the stack's use of it: TearDown closes the stack before the fixture's members are
    // destroyed.
    Reports m_Reports;
};

TEST_F(PtpStackTest, DelayAndSampleOffsetFromTheFourTimeStamps)
{
    Follow();
    // The stack reads t3 from its clock when the frame is fetched, so this has to come first.
    s_LocalNs = 11 * NS_PER_S;  // t3
    uint8_t frame[PTP_MAX_FRAME_LENGTH];
    uint32_t length = 0;
    uint32_t unused = 0;
    // Does not block, since the first Sync in Follow has made a Delay_Req due. The result 1 means
    // that a frame was written.
    ASSERT_EQ(ptp_net_vipa_get_snd_ptp_pkt(frame, &length, &unused), 1);
    const Ptp::SentFrame_t sent = Ptp::ReadFrame(frame, length);
    ASSERT_EQ(sent.parse, PtpStack::Parse_e::OK);
    EXPECT_EQ(sent.srcIp, 0x0A240001U) << "port 1's address from the open";
    EXPECT_EQ(std::vector<uint8_t>(sent.srcMac, sent.srcMac + 6), std::vector<uint8_t>(MAC1, MAC1 + 6));

    // t4 is 11 s + 50 us, so the delay is (150 + 50) / 2 = 100 us and the offset 150 - 100 = 50
    // us.
    ASSERT_EQ(Hand(Ptp::DelayResp(Ptp::MasterPort(1), sent.message.header.sequenceId, Ptp::Stamp(11, 50000),
                                  sent.message.header.source)),
              PTP_OK);
    // Starting from 7 shows that a zero is really written.
    int32_t s = 7;
    int32_t ns = 7;
    ASSERT_EQ(ll_api.ptp.get_sample_offset(&s, &ns), PTP_OK);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(ns, 50000);
}

TEST_F(PtpStackTest, SampleOffsetSplitsIntoSecondsAndNanosecondsOfOneSign)
{
    int32_t s = 7;
    int32_t ns = 7;
    EXPECT_EQ(ll_api.ptp.get_sample_offset(&s, &ns), PTP_ERR_NO_SAMPLE);
    EXPECT_EQ(s, 7) << "nothing measured, nothing written";
    ASSERT_EQ(ptp_task_vipa_start(), PTP_OK);
    Hand(Ptp::AnnounceOf(1, 128, 0));
    Hand(Ptp::AnnounceOf(1, 128, 1));
    s_LocalNs = 10 * NS_PER_S;
    // t1 is 11.5 s and t2 is 10 s, an offset of -1.5 s. It splits into -1 s and -500000000 ns, not
    // into -2 s and a positive rest.
    Hand(Ptp::Sync(Ptp::MasterPort(1), 1, Ptp::Stamp(11, 500000000), false));
    ASSERT_EQ(ll_api.ptp.get_sample_offset(&s, &ns), PTP_OK);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(ns, -500000000);
}

TEST_F(PtpStackTest, ReportsBothMastersAndSynchronisesToTheBetterOneOnItsOwnThread)
{
    ASSERT_EQ(ptp_task_vipa_start(), PTP_OK);
    Hand(Ptp::AnnounceOf(1, 128, 0));
    Hand(Ptp::AnnounceOf(2, 100, 0));
    Hand(Ptp::AnnounceOf(1, 128, 1));
    Hand(Ptp::AnnounceOf(2, 100, 1));
    // Added twice, master 1 chosen, then master 2 chosen over it.
    const auto seen = m_Reports.WaitFor(5);
    // The change from master 1 to master 2 gives two reports, one for each, which makes 2 + 1 + 2
    // = 5.
    ASSERT_EQ(seen.size(), 5U);
    std::map<uint8_t, Reports::Seen_t> latest;
    std::vector<uint8_t> added;
    for (const Reports::Seen_t& report : seen)
    {
        latest[report.master.clockIdentity[7]] = report;
        if (report.kind == PTP_MASTER_ADDED)
        {
            added.push_back(report.master.priority1);
        }
    }
    // The additions keep the order in which the Announces were handed in, not the order of rank.
    EXPECT_EQ(added, (std::vector<uint8_t>{128, 100}));
    EXPECT_EQ(latest.at(2).master.isSyncMaster, 1);
    EXPECT_EQ(latest.at(2).master.srcIpAddress, MASTER_IP);
    EXPECT_EQ(latest.at(1).master.isSyncMaster, 0);
}

TEST_F(PtpStackTest, FourSilentAnnounceIntervalsRemoveTheMaster)
{
    // Taken before Follow starts the stack, so that its thread waits on the manual clock from the
    // beginning.
    const QW::Clock::CManualScope manual;
    Follow();
    // Both reports have to be out before time moves, or the counts below would mean nothing.
    m_Reports.WaitFor(2);  // added, then chosen
    // The stack's thread waits for the master's expiry, 4 x 250 ms after its last Announce.
    ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(1));
    QW::Clock::AdvanceMs(999);
    // The thread has to be back in its wait first. Otherwise the count could still be 2 only
    // because it had not yet looked at the new time.
    ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(1));
    EXPECT_EQ(m_Reports.Seen().size(), 2U);
    // 999 + 1 ms reaches the deadline of 1000 ms exactly.
    QW::Clock::AdvanceMs(1);
    const auto seen = m_Reports.WaitFor(3);
    ASSERT_EQ(seen.size(), 3U);
    EXPECT_EQ(seen[2].kind, PTP_MASTER_REMOVED);
    EXPECT_EQ(seen[2].master.clockIdentity[7], 1);
    EXPECT_EQ(State(), 4) << "listening again";
}

TEST_F(PtpStackTest, StopReportsTheMastersRemovedBeforeItReturnsAndRefusesLaterWork)
{
    Follow();
    m_Reports.WaitFor(2);
    ASSERT_EQ(ptp_task_vipa_stop(), PTP_OK);
    // Seen does not wait, so the removal must already have been delivered.
    const auto seen = m_Reports.Seen();
    ASSERT_EQ(seen.size(), 3U) << "the removal came before the stop returned";
    EXPECT_EQ(seen[2].kind, PTP_MASTER_REMOVED);

    int state = 99;
    EXPECT_EQ(libptp_get_ptp_state(&state), PTP_ERR_NOT_RUNNING);
    // A refused call leaves the caller's variable as it was.
    EXPECT_EQ(state, 99);
    EXPECT_EQ(libptp_set_domainNumber(1), PTP_ERR_NOT_RUNNING);
    EXPECT_EQ(libptp_set_logAnnounceInterval(0), PTP_ERR_NOT_RUNNING);
    EXPECT_EQ(Hand(Ptp::AnnounceOf(1, 128)), PTP_ERR_NOT_RUNNING);
    EXPECT_EQ(ptp_task_vipa_stop(), PTP_OK) << "a stop when nothing runs";

    // A stopped stack can be started again without another open.
    ASSERT_EQ(ptp_task_vipa_start(), PTP_OK);
    EXPECT_EQ(State(), 4);
    // Once running, a bad value gives a different error from the one a stopped stack gives.
    EXPECT_EQ(libptp_set_domainNumber(128), PTP_ERR_INVALID);
    EXPECT_EQ(libptp_set_domainNumber(0), PTP_OK);
    EXPECT_EQ(libptp_set_logAnnounceInterval(-4), PTP_ERR_INVALID);
    EXPECT_EQ(libptp_set_logAnnounceInterval(1), PTP_OK);
}

TEST_F(PtpStackTest, RefusesMalformedMessagesAndBadArguments)
{
    ASSERT_EQ(ptp_task_vipa_start(), PTP_OK);
    std::vector<uint8_t> v1 = Ptp::AnnounceOf(1, 128);
    v1[1] = 1;
    EXPECT_EQ(Hand(v1), PTP_ERR_MALFORMED);
    // Ten octets are fewer than a header.
    EXPECT_EQ(Hand(std::vector<uint8_t>(10, 0)), PTP_ERR_MALFORMED);
    uint32_t word = 0;
    EXPECT_EQ(ptp_net_vipa_set_rcv_ptp_pkt(nullptr, 44, 0, MASTER_IP), PTP_ERR_INVALID);
    // Four octets could not hold a message either, but the answer is PTP_ERR_INVALID and not
    // PTP_ERR_MALFORMED: the arguments are checked before the message is read.
    EXPECT_EQ(ptp_net_vipa_set_rcv_ptp_pkt(&word, 4, 1, MASTER_IP), PTP_ERR_INVALID);
    // Well formed but of no use to a slave: taken.
    Ptp::Header_t otherSlave;
    otherSlave.type = PtpStack::MSG_DELAY_REQ;
    std::vector<uint8_t> delayReq = Ptp::Begin(otherSlave);
    Ptp::PutStamp(delayReq, Ptp::Stamp(1));
    EXPECT_EQ(Hand(Ptp::Finish(delayReq)), PTP_OK);
    // SetUp has already opened the stack, and a second open is refused while it stays open.
    EXPECT_EQ(ptp_task_vipa_open(nullptr, nullptr, nullptr, MAC1, MAC2, IP1, IP2, 0), PTP_ERR_BUSY);
    EXPECT_EQ(ll_api.maclite[0].SetPtpPort(3), PTP_ERR_INVALID);
    EXPECT_EQ(ll_api.maclite[0].SetPtpPort(2), PTP_OK);
    EXPECT_EQ(ll_api.maclite[0].GetPtpPort(), 2U);
}

TEST_F(PtpStackTest, StopAndCloseReleaseABlockedSenderAndCloseKeepsReleasingIt)
{
    ASSERT_EQ(ptp_task_vipa_start(), PTP_OK);
    uint8_t frame[PTP_MAX_FRAME_LENGTH];
    uint32_t length = 0;
    // No Sync has come, so no Delay_Req is due and the call has to wait for the stop.
    auto blocked = std::async(std::launch::async, [&] { return ptp_net_vipa_get_snd_ptp_pkt(frame, &length, nullptr); });
    // The other thread may not have entered its call yet. The release is kept for one call, so the
    // sender returns in either order.
    ptp_task_vipa_stop();
    // The bounded wait comes first because get() alone would block for as long as the sender does.
    ASSERT_EQ(blocked.wait_for(GUARD), std::future_status::ready);
    EXPECT_EQ(blocked.get(), 0);

    // After the stop the sender is released once, then waits again, until the close.
    uint32_t unused = 0;
    auto second = std::async(std::launch::async, [&] { return ptp_net_vipa_get_snd_ptp_pkt(frame, &length, &unused); });
    ptp_task_vipa_close();
    ASSERT_EQ(second.wait_for(GUARD), std::future_status::ready);
    EXPECT_EQ(second.get(), 0);
    // Unlike the stop, the close is not used up by one call, so a sender that loops keeps coming
    // back at once.
    EXPECT_EQ(ptp_net_vipa_get_snd_ptp_pkt(frame, &length, &unused), 0) << "closed: at once";
    EXPECT_EQ(ptp_net_vipa_get_snd_ptp_pkt(frame, &length, &unused), 0);
}

TEST_F(PtpStackTest, NewSourceAddressesGoIntoTheNextFrame)
{
    const uint8_t ip[4] = {192, 0, 2, 7};
    const uint8_t mac[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    // Both addresses are replaced after the open and before Follow starts the stack, so the first
    // frame already carries them.
    EXPECT_EQ(ptp_net_vipa_set_src_ip_address(ip), PTP_OK);
    EXPECT_EQ(ptp_net_vipa_set_src_mac_address(mac), PTP_OK);
    Follow();
    uint8_t frame[PTP_MAX_FRAME_LENGTH];
    uint32_t length = 0;
    ASSERT_EQ(ptp_net_vipa_get_snd_ptp_pkt(frame, &length, nullptr), 1);
    const Ptp::SentFrame_t sent = Ptp::ReadFrame(frame, length);
    EXPECT_EQ(sent.srcIp, 0xC0000207U);
    EXPECT_EQ(std::vector<uint8_t>(sent.srcMac, sent.srcMac + 6), std::vector<uint8_t>(mac, mac + 6));
    // The port's identity follows the new MAC, not the one given to the open.
    EXPECT_EQ(sent.message.header.source.clockIdentity,
              (PtpStack::ClockIdentity_t{0x02, 0xAA, 0xBB, 0xFF, 0xFE, 0xCC, 0xDD, 0xEE}));
}

TEST_F(PtpStackTest, ReplacingTheCallbackWaitsForTheOneRunning)
{
    // Holds the callback in place: entered says that it is running, release lets it go on, and
    // returned is set as its last act.
    struct Gate_t
    {
        std::promise<void> entered;
        std::promise<void> release;
        std::atomic<bool> returned{false};
    } gate;
    const auto callback = [](void* context, ptp_foreign_master_t&, ptp_master_event_e)
    {
        auto* g = static_cast<Gate_t*>(context);
        // A promise can be set only once. One Announce brings one report, and the callback has
        // been replaced before the close reports the removal.
        g->entered.set_value();
        g->release.get_future().wait();
        g->returned = true;
    };
    ptp_set_master_callback_fn(callback, &gate);
    ASSERT_EQ(ptp_task_vipa_start(), PTP_OK);
    Hand(Ptp::AnnounceOf(1, 128));
    ASSERT_EQ(gate.entered.get_future().wait_for(GUARD), std::future_status::ready);
    auto replaced = std::async(std::launch::async,
                               [&]
                               {
                                   ptp_set_master_callback_fn(nullptr, nullptr);
                                   // Read right after the replacement on the same thread, so it is
                                   // true only if the call waited for the callback to end. A
                                   // caller relies on that to free its context, as gate is here at
                                   // the end of the test.
                                   return gate.returned.load();
                               });
    gate.release.set_value();
    EXPECT_TRUE(replaced.get());
}

TEST_F(PtpStackTest, LogLevelsAndTheStateLine)
{
    // A level out of range changes nothing and returns the current one, here 2.
    EXPECT_EQ(ptp_set_log_level(8), 2);
    EXPECT_EQ(ptp_get_log_level(), 2);
    EXPECT_EQ(ptp_set_log_level(-1), 2);
    EXPECT_EQ(ptp_set_log_level(7), 7);
    EXPECT_EQ(ptp_set_log_level(5), 5);
    LogCapture log("ptpstack");
    ASSERT_EQ(ptp_task_vipa_start(), PTP_OK);
    EXPECT_EQ(State(), 4);
    const auto lines = log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "DEBUG [LIBPTP](DEBUG)   *p_state = 4"), lines.end());
    ptp_set_log_level(4);
    State();
    // State writes its line on each call at level 5, so an unchanged count shows that level 4 held
    // it back.
    EXPECT_EQ(log.Lines().size(), lines.size()) << "level 5 lines are not written at level 4";
    // Puts back the level that this test expects to find at its start.
    ptp_set_log_level(2);
}
}  // namespace
