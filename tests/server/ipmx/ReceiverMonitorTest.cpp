#include "ReceiverMonitor.h"

#include "IpmxOutputTestSupport.h"

#include "Clock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr uint64_t kFoundMs = 180000;
constexpr uint64_t kSearchMs = 2000;

class ReceiverMonitorTest : public ::testing::Test
{
protected:
    struct Report_t
    {
        QW::CMacAddress mac;
        unsigned channelId;
    };

    static ReceiverMonitor::ReceiverMonitorConfig_t For(const std::string& address)
    {
        return ReceiverMonitor::ReceiverMonitorConfig_t{QW::CIpAddress(address), "eth0", kFoundMs, kSearchMs};
    }

    void OnMac(const QW::CMacAddress& mac, unsigned channelId)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Reports.push_back(Report_t{mac, channelId});
        }
        m_Signal.Notify();
    }
    ReceiverMonitor::Callback_t Callback() { return ReceiverMonitor::Callback_t(this, &ReceiverMonitorTest::OnMac); }

    std::vector<Report_t> Reports()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Reports;
    }

    // Moves the clock on and waits until the look-up that this makes due has run and the monitor
    // waits for its next one.
    void AdvanceToLookUp(uint64_t ms)
    {
        const size_t before = m_Arp.Returned();
        QW::Clock::AdvanceMs(ms);
        ASSERT_TRUE(m_Signal.WaitFor([&] { return m_Arp.Returned() > before; }));
        ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(1));
    }

    QW::Clock::CManualScope m_Clock;
    TestSignal m_Signal;
    ScriptedArp m_Arp{m_Signal};
    std::mutex m_Mutex;
    std::vector<Report_t> m_Reports;
    ReceiverMonitor m_Monitor;
};

TEST_F(ReceiverMonitorTest, SearchesUntilFoundThenPollsAtTheFoundPeriodAndReportsEachChange)
{
    const QW::CMacAddress mac("02:00:00:00:00:77");
    m_Arp.Answer("10.0.0.7", mac.ToString(false));
    m_Monitor.Subscribe(Callback(), 4);
    m_Monitor.Configure(For("10.0.0.7"));
    const uint64_t start = QW::Clock::NowMs();
    m_Monitor.Start();
    m_Monitor.Start();  // arms no second event

    AdvanceToLookUp(kSearchMs);
    ASSERT_EQ(m_Arp.Calls().size(), 1U);
    EXPECT_EQ(m_Arp.Calls()[0].atMs, start + kSearchMs) << "the first look-up runs one search period after Start";
    EXPECT_EQ(m_Arp.Calls()[0].nicName, "eth0");
    ASSERT_EQ(Reports().size(), 1U);
    EXPECT_EQ(Reports()[0].mac, mac);
    EXPECT_EQ(Reports()[0].channelId, 4U);

    // Found: the next look-up comes a found-state period later, and an unchanged MAC is not reported.
    AdvanceToLookUp(kFoundMs);
    EXPECT_EQ(m_Arp.Calls().back().atMs, start + kSearchMs + kFoundMs);
    EXPECT_EQ(m_Arp.Calls().size(), 2U);
    EXPECT_EQ(Reports().size(), 1U);

    // Lost: reported once with the invalid MAC, then searched for every search period.
    m_Arp.Silence("10.0.0.7");
    AdvanceToLookUp(kFoundMs);
    ASSERT_EQ(Reports().size(), 2U);
    EXPECT_FALSE(Reports()[1].mac.IsValid());
    AdvanceToLookUp(kSearchMs);
    EXPECT_EQ(Reports().size(), 2U);

    // Back with the same MAC: reported again.
    m_Arp.Answer("10.0.0.7", mac.ToString(false));
    AdvanceToLookUp(kSearchMs);
    ASSERT_EQ(Reports().size(), 3U);
    EXPECT_EQ(Reports()[2].mac, mac);
    EXPECT_EQ(m_Arp.Calls().back().atMs, start + kSearchMs + 2 * kFoundMs + 2 * kSearchMs);
}

TEST_F(ReceiverMonitorTest, ConfigureRestartsARunningMonitorAndOnlyStoresOnAStoppedOne)
{
    const QW::CMacAddress mac("02:00:00:00:00:08");
    m_Arp.Answer("10.0.0.8", mac.ToString(false));
    m_Monitor.Subscribe(Callback(), 5);
    m_Monitor.Start();
    EXPECT_FALSE(m_Monitor.IsRunning()) << "never configured";
    m_Monitor.Configure(For("10.0.0.8"));
    EXPECT_FALSE(m_Monitor.IsRunning()) << "Configure on a stopped monitor only stores";
    m_Monitor.Start();
    AdvanceToLookUp(kSearchMs);
    ASSERT_EQ(Reports().size(), 1U);

    // Restarted while found, for the same receiver: searched again at the search period, and the
    // same MAC is reported again because the last MAC was reset.
    m_Monitor.Configure(For("10.0.0.8"));
    EXPECT_TRUE(m_Monitor.IsRunning());
    const uint64_t restart = QW::Clock::NowMs();
    AdvanceToLookUp(kSearchMs);
    EXPECT_EQ(m_Arp.Calls().back().atMs, restart + kSearchMs);
    ASSERT_EQ(Reports().size(), 2U);
    EXPECT_EQ(Reports()[1].mac, mac);

    m_Monitor.Stop();
    m_Monitor.Stop();  // nothing on a stopped monitor
    EXPECT_FALSE(m_Monitor.IsRunning());
}

TEST_F(ReceiverMonitorTest, AnAnswerForAReceiverReplacedDuringTheLookUpIsDropped)
{
    m_Arp.Answer("10.0.0.1", "02:00:00:00:00:01");
    m_Arp.Answer("10.0.0.2", "02:00:00:00:00:02");
    m_Monitor.Subscribe(Callback(), 7);
    m_Monitor.Configure(For("10.0.0.1"));
    m_Monitor.Start();

    m_Arp.Hold();
    QW::Clock::AdvanceMs(kSearchMs);
    ASSERT_TRUE(m_Signal.WaitFor([&] { return m_Arp.Calls().size() == 1; }));
    // The look-up blocks; reconfiguring neither waits for it nor lets its answer through.
    m_Monitor.Configure(For("10.0.0.2"));
    m_Arp.Release();
    ASSERT_TRUE(m_Signal.WaitFor([&] { return m_Arp.Returned() == 1; }));
    ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(1));
    EXPECT_TRUE(Reports().empty());

    AdvanceToLookUp(kSearchMs);
    ASSERT_EQ(Reports().size(), 1U);
    EXPECT_EQ(Reports()[0].mac, QW::CMacAddress("02:00:00:00:00:02"));
}

TEST_F(ReceiverMonitorTest, StoppingNeverWaitsForACallbackHeldUpByItsOwnersLock)
{
    m_Arp.Answer("10.0.0.9", "02:00:00:00:00:09");
    std::mutex owner;
    bool entered = false;
    bool restarted = false;
    ReceiverMonitor::Callback_t callback = ReceiverMonitor::Callback_t::FromCallable(
        [&](const QW::CMacAddress&, unsigned) {
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                entered = true;
            }
            m_Signal.Notify();
            {
                // The owner's lock, then the monitor's, as an owner reprogramming its channel does.
                std::lock_guard<std::mutex> lock(owner);
                m_Monitor.Stop();
                m_Monitor.Configure(For("10.0.0.9"));
                m_Monitor.Start();
            }
            // The last touch of the test's locals: once the test sees it, it may end and take them.
            {
                std::lock_guard<std::mutex> state(m_Mutex);
                restarted = true;
            }
            m_Signal.Notify();
        });
    m_Monitor.Subscribe(callback, 10);
    m_Monitor.Configure(For("10.0.0.9"));
    m_Monitor.Start();

    {
        std::unique_lock<std::mutex> ownerLock(owner);
        QW::Clock::AdvanceMs(kSearchMs);
        ASSERT_TRUE(m_Signal.WaitFor([&] {
            std::lock_guard<std::mutex> lock(m_Mutex);
            return entered;
        }));
        // The callback now waits for the owner's lock; the owner stops and restarts the monitor.
        m_Monitor.Stop();
        m_Monitor.Configure(For("10.0.0.9"));
        m_Monitor.Start();
    }
    ASSERT_TRUE(m_Signal.WaitFor([&] {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return restarted;
    }));
    EXPECT_TRUE(m_Monitor.IsRunning());
    m_Monitor.Unsubscribe(callback, 0);
}

TEST_F(ReceiverMonitorTest, EverySubscriberGetsTheChannelIdGivenLast)
{
    m_Arp.Answer("10.0.0.3", "02:00:00:00:00:03");
    std::vector<std::pair<int, unsigned>> calls;
    auto second = ReceiverMonitor::Callback_t::FromCallable([&](const QW::CMacAddress&, unsigned id) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        calls.emplace_back(2, id);
    });
    auto first = ReceiverMonitor::Callback_t::FromCallable([&](const QW::CMacAddress&, unsigned id) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        calls.emplace_back(1, id);
    });
    m_Monitor.Subscribe(first, 4);
    m_Monitor.Subscribe(second, 5);
    m_Monitor.Subscribe(Callback(), 6);
    m_Monitor.Unsubscribe(ReceiverMonitor::Callback_t::FromCallable([](const QW::CMacAddress&, unsigned) {}), 8);
    m_Monitor.Configure(For("10.0.0.3"));
    m_Monitor.Start();
    AdvanceToLookUp(kSearchMs);
    ASSERT_TRUE(m_Signal.WaitFor([&] { return !Reports().empty(); }));

    std::lock_guard<std::mutex> lock(m_Mutex);
    const std::vector<std::pair<int, unsigned>> expected = {{1, 8}, {2, 8}};
    EXPECT_EQ(calls, expected) << "oldest first, all with the id of the last (un)subscription";
    EXPECT_EQ(m_Reports[0].channelId, 8U);
}
}  // namespace

TEST_F(ReceiverMonitorTest, AReportNamesTheReceiverItWasResolvedForAfterTheMonitorHasMovedOn)
{
    m_Arp.Answer("10.0.0.1", "02:00:00:00:00:01");
    std::vector<bool> answers;
    // The first subscriber moves the monitor to another receiver while the report is delivered;
    // the second still learns which receiver the MAC belongs to.
    auto mover = ReceiverMonitor::Callback_t::FromCallable(
        [&](const QW::CMacAddress&, unsigned) { m_Monitor.Configure(For("10.0.0.2")); });
    auto asker = ReceiverMonitor::Callback_t::FromCallable(
        [&](const QW::CMacAddress&, unsigned)
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            answers = {m_Monitor.IsReportFor(QW::CIpAddress("10.0.0.1"), "eth0"),
                       m_Monitor.IsReportFor(QW::CIpAddress("10.0.0.2"), "eth0"),
                       m_Monitor.IsReportFor(QW::CIpAddress("10.0.0.1"), "eth1")};
        });
    m_Monitor.Subscribe(mover, 4);
    m_Monitor.Subscribe(asker, 4);
    m_Monitor.Subscribe(Callback(), 4);
    m_Monitor.Configure(For("10.0.0.1"));
    EXPECT_FALSE(m_Monitor.IsReportFor(QW::CIpAddress("10.0.0.1"), "eth0")) << "no report yet";
    m_Monitor.Start();
    AdvanceToLookUp(kSearchMs);
    ASSERT_TRUE(m_Signal.WaitFor([&] { return !Reports().empty(); }));
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        EXPECT_EQ(answers, (std::vector<bool>{true, false, false}));
    }
    EXPECT_FALSE(m_Monitor.IsReportFor(QW::CIpAddress("10.0.0.1"), "eth0")) << "the report is over";
    m_Monitor.Unsubscribe(mover, 0);
    m_Monitor.Unsubscribe(asker, 0);
}
