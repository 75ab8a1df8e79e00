#include "ArpMacAddress.h"
#include "FpgaMemAdapter.h"
#include "IpmxOutput.h"

#include "../../../support/NetNamespace.h"
#include "../../LogCapture.h"
#include "../IpmxOutputTestSupport.h"

#include "CServerDataEngine.h"
#include "Clock.h"
#include "Path.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using ::testing::Contains;

// The unit's side and a peer, each in a namespace of its own, joined by a veth pair. The peer
// answers ARP for PEER_ADDRESS; nothing holds SILENT_ADDRESS. No address outside the two
// namespaces is ever used.
constexpr const char* UNIT_ADDRESS = "10.203.7.1";
constexpr const char* PEER_ADDRESS = "10.203.7.2";
constexpr const char* SILENT_ADDRESS = "10.203.7.3";
constexpr const char* UNIT_MAC = "02:00:00:cb:07:01";
constexpr const char* PEER_MAC = "02:00:00:cb:07:02";
constexpr const char* OLD_PEER_MAC = "02:00:00:cb:07:0f";
constexpr const char* NEW_PEER_MAC = "02:00:00:cb:07:12";

// The real look-up, with each answer recorded and signalled.
class RecordedArp
{
public:
    explicit RecordedArp(TestSignal& signal) : m_Signal(signal)
    {
        ReceiverMonitor::SetArpLookup(ReceiverMonitor::ArpLookup_t::FromCallable(
            [this](const QW::CIpAddress& address, const std::string& nicName)
            {
                const QW::CMacAddress mac = Vzm::ArpMacAddressFromIpAddress(address, nicName);
                {
                    std::lock_guard<std::mutex> lock(m_Mutex);
                    m_Answers.emplace_back(address, mac);
                }
                m_Signal.Notify();
                return mac;
            }));
    }
    ~RecordedArp() { ReceiverMonitor::SetArpLookup(ReceiverMonitor::ArpLookup_t()); }
    RecordedArp(const RecordedArp&) = delete;
    RecordedArp& operator=(const RecordedArp&) = delete;

    size_t AnswersFor(const std::string& address) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        size_t count = 0;
        for (const auto& answer : m_Answers)
        {
            count += answer.first == QW::CIpAddress(address) ? 1 : 0;
        }
        return count;
    }

private:
    TestSignal& m_Signal;
    mutable std::mutex m_Mutex;
    std::vector<std::pair<QW::CIpAddress, QW::CMacAddress>> m_Answers;
};

class IpmxOutputNetnsTest : public ::testing::Test, protected OutputBench
{
protected:
    void SetUp() override
    {
        std::string why = m_Namespaces.Make();
        if (why.empty())
        {
            why = m_Namespaces.Wire();
        }
        if (why.empty() && !m_Namespaces.EnterUnit())
        {
            why = "could not enter the unit's namespace";
        }
        if (!why.empty())
        {
            GTEST_SKIP() << "skipped: " << why;
        }
    }
    void TearDown() override
    {
        m_Output.reset();
        if (m_Engine)
        {
            m_Engine->Stop();
        }
        m_Engine.reset();
    }

    void MakeEncoder()
    {
        m_Engine = std::make_unique<ZEL::CServerDataEngine>(OutputEngineConfig(m_Root("/saved.json")));
        ZEL::CServerDataEngine& engine = *m_Engine;
        engine.Start();
        MakeUnit(engine, true);
        engine.CreateGroup("Output", ".0", nullptr);
        engine.UpdateVar("outputState", ".0", "1");
        engine.CreateList("NetworkAdapter", ".0", nullptr);
        AddAdapterRow(engine, ".1", "0", m_Namespaces.Unit().nic, UNIT_ADDRESS, "0.0.0.0", UNIT_MAC);
        m_Output = std::make_unique<IpmxOutput>(engine, ".1", m_Schedule, m_Hal);
        engine.WaitForEvents();
    }

    void SendUnicast(const ZEL::COid& row, const std::string& receiver)
    {
        ASSERT_TRUE(m_Engine
                        ->Transact("test", {ZEL::COp("ipmxoutputStreamMode", row, "2"),
                                            ZEL::COp("ipmxoutputDestinationIpAddress", row, receiver)})
                        .Success());
        m_Engine->WaitForEvents();
    }

    // The unit's neighbour entry for an address, held in a state with a MAC ("stale", "reachable",
    // "permanent", ...).
    bool KeepNeighbour(const std::string& address, const std::string& mac, const std::string& state)
    {
        return m_Namespaces.RunInUnit(
            {"neigh", "replace", address, "lladdr", mac, "dev", m_Namespaces.Unit().nic, "nud", state});
    }

    // One search period after the channel became unicast, the peer's MAC is programmed; the monitor
    // then waits a found-state period.
    bool ProgrammedWithPeer()
    {
        QW::Clock::AdvanceMs(IpmxOutput::MONITOR_SEARCH_PERIOD_MS);
        return m_Signal.WaitFor([&] { return Table().DstMac(0, 0) == QW::CMacAddress(PEER_MAC); }) &&
               QW::Clock::WaitForTimedWaitersUntil(1,
                                                   QW::Clock::AfterMs(IpmxOutput::MONITOR_FOUND_PERIOD_MS));
    }

    const std::string m_Tag = std::to_string(::getpid());
    TestSupport::CNetNamespaces m_Namespaces{
        {"kvztx" + m_Tag + "u", "kvzu" + m_Tag, UNIT_MAC, std::string(UNIT_ADDRESS) + "/24"},
        {"kvztx" + m_Tag + "p", "kvzp" + m_Tag, PEER_MAC, std::string(PEER_ADDRESS) + "/24"}};
    RecordedArp m_Arp{m_Signal};
    std::unique_ptr<ZEL::CServerDataEngine> m_Engine;
    std::unique_ptr<IpmxOutput> m_Output;
};

TEST_F(IpmxOutputNetnsTest, LookUpAnswersForTheHostThatRepliesOnly)
{
    EXPECT_EQ(Vzm::ArpMacAddressFromIpAddress(QW::CIpAddress(PEER_ADDRESS), m_Namespaces.Unit().nic),
              QW::CMacAddress(PEER_MAC));
    EXPECT_FALSE(
        Vzm::ArpMacAddressFromIpAddress(QW::CIpAddress(SILENT_ADDRESS), m_Namespaces.Unit().nic).IsValid());
    EXPECT_FALSE(Vzm::ArpMacAddressFromIpAddress(QW::CIpAddress(PEER_ADDRESS), "kvznosuchnic").IsValid());
    EXPECT_FALSE(Vzm::ArpMacAddressFromIpAddress(QW::CIpAddress(PEER_ADDRESS), "lo").IsValid());
}

TEST_F(IpmxOutputNetnsTest, OnlyAConfirmedOrFixedNeighbourEntryAnswersWithoutAsking)
{
    struct Case_t
    {
        const char* address;
        const char* state;   // of the unit's neighbour entry, with the old MAC
        std::string answer;  // "" for none
    };
    const std::vector<Case_t> cases = {
        {SILENT_ADDRESS, "permanent", OLD_PEER_MAC},
        {SILENT_ADDRESS, "reachable", OLD_PEER_MAC},
        {SILENT_ADDRESS, "stale", ""},      // asked, and nobody answers
        {PEER_ADDRESS, "stale", PEER_MAC},  // asked, and the peer answers with its own MAC
        {PEER_ADDRESS, "failed", PEER_MAC},
    };
    for (const Case_t& c : cases)
    {
        // A new entry each time: one the last case confirmed could be taken on by the kernel.
        m_Namespaces.RunInUnit(
            {"neigh", "flush", "to", c.address, "dev", m_Namespaces.Unit().nic, "nud", "all"});
        ASSERT_TRUE(KeepNeighbour(c.address, OLD_PEER_MAC, c.state)) << c.state;
        const QW::CMacAddress mac =
            Vzm::ArpMacAddressFromIpAddress(QW::CIpAddress(c.address), m_Namespaces.Unit().nic);
        EXPECT_EQ(mac.IsValid() ? mac.ToString(false) : "", c.answer) << c.address << " " << c.state;
    }
}

TEST_F(IpmxOutputNetnsTest, AReceiverWhoseAddressMovesToANewMacIsProgrammedWithTheNewMac)
{
    MakeEncoder();
    SendUnicast(".1.1.1.1", PEER_ADDRESS);
    ASSERT_TRUE(ProgrammedWithPeer());

    // The address moves to a device with another MAC; the unit's kernel still lists the old one, as
    // it does once an entry's reachable time has passed.
    ASSERT_TRUE(m_Namespaces.RunInPeer({"link", "set", m_Namespaces.Peer().nic, "address", NEW_PEER_MAC}));
    ASSERT_TRUE(KeepNeighbour(PEER_ADDRESS, PEER_MAC, "stale"));
    QW::Clock::AdvanceMs(IpmxOutput::MONITOR_FOUND_PERIOD_MS);
    ASSERT_TRUE(m_Signal.WaitFor([&] { return Table().DstMac(0, 0) == QW::CMacAddress(NEW_PEER_MAC); }))
        << "still " << Table().DstMac(0, 0).ToString(false) << " one found-state period later";
    EXPECT_EQ(Table().DstIp(0, 0).GetIp(), PEER_ADDRESS);
}

TEST_F(IpmxOutputNetnsTest, AReceiverThatGoesSilentIsReportedLostAndKeepsItsProgramming)
{
    LogCapture log("kvz.IpmxOutput.1");
    MakeEncoder();
    SendUnicast(".1.1.1.1", PEER_ADDRESS);
    ASSERT_TRUE(ProgrammedWithPeer());

    // The peer gives up its address; the unit's kernel still lists it.
    ASSERT_TRUE(m_Namespaces.RunInPeer(
        {"address", "del", m_Namespaces.Peer().address, "dev", m_Namespaces.Peer().nic}));
    ASSERT_TRUE(KeepNeighbour(PEER_ADDRESS, PEER_MAC, "stale"));
    QW::Clock::AdvanceMs(IpmxOutput::MONITOR_FOUND_PERIOD_MS);
    ASSERT_TRUE(m_Signal.WaitFor([&] { return m_Arp.AnswersFor(PEER_ADDRESS) == 2; }));
    // The loss has been handled once the monitor waits again, at the search period.
    ASSERT_TRUE(
        QW::Clock::WaitForTimedWaitersUntil(1, QW::Clock::AfterMs(IpmxOutput::MONITOR_SEARCH_PERIOD_MS)));
    EXPECT_THAT(
        log.Lines(),
        Contains(
            "ERROR UpdateIpmxPathDstMacAddress(): ipmxType Video, pathChannel Path1 Lost Unicast Receiver."));
    EXPECT_EQ(Table().DstMac(0, 0), QW::CMacAddress(PEER_MAC)) << "the channel keeps its last MAC";
    QW::Clock::AdvanceMs(IpmxOutput::MONITOR_SEARCH_PERIOD_MS);
    EXPECT_TRUE(m_Signal.WaitFor([&] { return m_Arp.AnswersFor(PEER_ADDRESS) == 3; }))
        << "searched for again";
}

TEST_F(IpmxOutputNetnsTest, UnicastReceiverThatAnswersIsProgrammedWithinOneMonitorPeriod)
{
    MakeEncoder();
    constexpr uint32_t port = 0;
    constexpr uint32_t video = 0;
    constexpr uint32_t audio = 1;
    SendUnicast(".1.1.1.1", PEER_ADDRESS);
    SendUnicast(".1.1.2.1", SILENT_ADDRESS);
    EXPECT_FALSE(Table().DstMac(port, video).IsValid());

    // One search period: the answering receiver's MAC is programmed while the silent one's
    // look-up still waits for its time-out on its own thread.
    QW::Clock::AdvanceMs(IpmxOutput::MONITOR_SEARCH_PERIOD_MS);
    ASSERT_TRUE(m_Signal.WaitFor([&] { return Table().DstMac(port, video) == QW::CMacAddress(PEER_MAC); }));
    EXPECT_EQ(m_Arp.AnswersFor(SILENT_ADDRESS), 0U) << "the silent look-up held the other stream up";
    const TxTable table = Table();
    EXPECT_EQ(table.DstIp(port, video).GetIp(), PEER_ADDRESS);
    EXPECT_EQ(table.SrcIp(port, video).GetIp(), UNIT_ADDRESS);
    EXPECT_EQ(table.SrcMac(port, video), QW::CMacAddress(UNIT_MAC));

    // The silent receiver keeps its stream cleared, search after search.
    ASSERT_TRUE(m_Signal.WaitFor([&] { return m_Arp.AnswersFor(SILENT_ADDRESS) == 1; }));
    // Both monitors armed again (a monitor waits a search period at least).
    ASSERT_TRUE(
        QW::Clock::WaitForTimedWaitersUntil(2, QW::Clock::AfterMs(IpmxOutput::MONITOR_SEARCH_PERIOD_MS)));
    QW::Clock::AdvanceMs(IpmxOutput::MONITOR_SEARCH_PERIOD_MS);
    ASSERT_TRUE(m_Signal.WaitFor([&] { return m_Arp.AnswersFor(SILENT_ADDRESS) == 2; }));
    EXPECT_TRUE(Table().DstIp(port, audio).IsZero());
    EXPECT_FALSE(Table().DstMac(port, audio).IsValid());
    EXPECT_EQ(Table().DstMac(port, video), QW::CMacAddress(PEER_MAC));
}
}  // namespace
