#include "PtpControl.h"
#include "RecordingMemAdapter.h"

#include "../../../support/CommandRun.h"
#include "../../../support/NetNamespace.h"
#include "../../../support/Ptp4lPeer.h"
#include "../../../support/PtpMessages.h"
#include "../../../support/TempFolder.h"
#include "../../LogCapture.h"
#include "../RecordingMacnica.h"

#include "PtpFrame.h"
#include "PtpMessage.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The unit's side (its port named "eth0", as on the board) and a peer, each in a namespace of
// its own, joined by a veth pair. No address outside the two namespaces is ever used.
constexpr const char* UNIT_ADDRESS = "10.206.36.1";
constexpr const char* PEER_ADDRESS = "10.206.36.2";
constexpr const char* UNIT_MAC = "02:00:00:ce:24:01";
constexpr const char* PEER_MAC = "02:00:00:ce:24:02";
constexpr std::chrono::seconds GUARD(10);  // keeps a broken test from hanging; measures nothing

// A UDP socket of the test's own, member of a PTP group on one side's address.
class GroupSocket
{
public:
    GroupSocket(const char* group, uint16_t port, const char* local)
    {
        m_Fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        const int zero = 0;
        ::setsockopt(m_Fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        ::setsockopt(m_Fd, IPPROTO_IP, IP_MULTICAST_ALL, &zero, sizeof(zero));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        m_Bound = ::bind(m_Fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ip_mreq membership{};
        membership.imr_multiaddr.s_addr = inet_addr(group);
        membership.imr_interface.s_addr = inet_addr(local);
        m_Bound = m_Bound &&
                  ::setsockopt(m_Fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) == 0;
    }
    ~GroupSocket() { ::close(m_Fd); }
    GroupSocket(const GroupSocket&) = delete;
    GroupSocket& operator=(const GroupSocket&) = delete;

    bool IsBound() const { return m_Bound; }

    // The next datagram, waiting at most the guard; empty when none came.
    std::vector<uint8_t> Receive(std::chrono::milliseconds limit = GUARD)
    {
        pollfd p{m_Fd, POLLIN, 0};
        std::vector<uint8_t> bytes(2048);
        if (::poll(&p, 1, static_cast<int>(limit.count())) != 1)
        {
            return {};
        }
        const ssize_t n = ::recv(m_Fd, bytes.data(), bytes.size(), 0);
        bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return bytes;
    }

private:
    int m_Fd = -1;
    bool m_Bound = false;
};

class PtpControlNetnsTest : public ::testing::Test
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

    // One datagram from the peer to a group, sent from the peer's address.
    void SendFromPeer(const char* group, uint16_t port, const std::vector<uint8_t>& bytes)
    {
        const TestSupport::CNetNamespaces::CEntry peer(m_Namespaces.PeerPath());
        ASSERT_TRUE(peer.IsEntered());
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        in_addr local{};
        local.s_addr = inet_addr(PEER_ADDRESS);
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof(local));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = inet_addr(group);
        EXPECT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
                  static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }

    // Packet sockets open in the unit's namespace (which only this test uses).
    static size_t PacketSockets()
    {
        std::ifstream table("/proc/thread-self/net/packet");
        std::string line;
        size_t count = 0;
        std::getline(table, line);  // the column names
        while (std::getline(table, line))
        {
            ++count;
        }
        return count;
    }

    const std::string m_Tag = std::to_string(::getpid());
    TestSupport::CNetNamespaces m_Namespaces{
        {"kvzptp" + m_Tag + "u", "eth0", UNIT_MAC, std::string(UNIT_ADDRESS) + "/24"},
        {"kvzptp" + m_Tag + "p", "kvzp" + m_Tag, PEER_MAC, std::string(PEER_ADDRESS) + "/24"}};
    LogCapture m_Log{"kvz.PtpControl"};
    RecordingMemAdapter m_Mem;
};

class RecordedPtpControlTest : public PtpControlNetnsTest
{
protected:
    void SetUp() override
    {
        PtpControlNetnsTest::SetUp();
        if (IsSkipped())
        {
            return;
        }
        m_Control = std::make_unique<PtpControl>(m_Mem, m_Stack);
        m_Control->SetIpAddress(QW::CIpAddress(UNIT_ADDRESS), QW::CMacAddress(UNIT_MAC));
        ASSERT_EQ(m_Control->ConnectionCount(), 10U);
    }
    void TearDown() override { m_Control.reset(); }

    // Sends one message and waits until the stack has been handed it.
    void SendAndWait(const char* group, uint16_t port, const std::vector<uint8_t>& bytes)
    {
        const size_t before = m_Stack->Received().size();
        SendFromPeer(group, port, bytes);
        ASSERT_TRUE(
            m_Stack->WaitUntil([&](RecordingMacnica& s) { return s.ReceivedCountLocked() > before; }));
    }

    std::shared_ptr<RecordingMacnica> m_Stack = std::make_shared<RecordingMacnica>();
    std::unique_ptr<PtpControl> m_Control;
};

TEST_F(RecordedPtpControlTest, DatagramsReachTheStackCutTo500BytesWithTheirSender)
{
    std::vector<uint8_t> big(600);
    for (size_t i = 0; i < big.size(); ++i)
    {
        big[i] = static_cast<uint8_t>(i * 7);
    }
    SendAndWait("224.0.1.129", 319, big);
    SendAndWait("224.0.0.107", 320, {1, 2, 3});
    const auto received = m_Stack->Received();
    ASSERT_EQ(received.size(), 2U);
    EXPECT_EQ(received[0].bytes, std::vector<uint8_t>(big.begin(), big.begin() + 500));
    EXPECT_EQ(received[0].port, 0U);
    EXPECT_EQ(received[0].srcIp, QW::CIpAddress(PEER_ADDRESS).GetValue());
    EXPECT_EQ(received[0].srcIp, 0x0ACE2402U) << "first octet most significant";
    EXPECT_EQ(received[1].bytes, (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(RecordedPtpControlTest, ARunOfRefusalsIsLoggedOnce)
{
    // The last, accepted, message is handed over only once the line of the one before is written.
    m_Stack->ScriptReceiveResults({5, 5, 5, 0, 7, 0});
    for (int i = 0; i < 6; ++i)
    {
        SendAndWait("224.0.1.130", 320, {static_cast<uint8_t>(i)});
    }
    const auto lines = m_Log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR Ptp Handling failed: 5"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR Ptp Handling failed: 7"), 1)
        << "an accepted message starts a new run";
}

TEST_F(RecordedPtpControlTest, TwoStartsLeaveOnePacketSocketThatPutsTheStacksFramesOnTheWire)
{
    ASSERT_GE(m_Control->StartSynchronization("eth0", 0), 0);
    ASSERT_GE(m_Control->StartSynchronization("eth0", 0), 0);
    EXPECT_EQ(PacketSockets(), 1U);

    std::unique_ptr<GroupSocket> peer;
    {
        const TestSupport::CNetNamespaces::CEntry inPeer(m_Namespaces.PeerPath());
        peer = std::make_unique<GroupSocket>("224.0.1.129", 319, PEER_ADDRESS);
    }
    ASSERT_TRUE(peer->IsBound());
    // A Delay_Req frame as the stack builds it, from the unit's addresses.
    const QW::CMacAddress mac(UNIT_MAC);
    const uint8_t macOctets[6] = {mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]};
    uint8_t message[PtpStack::SYNC_LENGTH];
    PtpStack::WriteDelayReq(message, 127, {PtpStack::ClockIdentityFromMac(macOctets), 1}, 42, {});
    std::vector<uint8_t> frame(500);
    frame.resize(PtpStack::BuildEventFrame(frame.data(), frame.size(), macOctets,
                                           QW::CIpAddress(UNIT_ADDRESS).GetValue(), 1, message,
                                           sizeof(message)));
    m_Stack->QueueFrame(frame);
    // The peer's kernel took the frame apart (checksums, group, port) and hands over the message.
    EXPECT_EQ(peer->Receive(), std::vector<uint8_t>(message, message + sizeof(message)));
}

TEST_F(RecordedPtpControlTest, StopReleasesBothThreadsDropsTheSocketsAndAnAddressRunsThemAgain)
{
    ASSERT_GE(m_Control->StartSynchronization("eth0", 0), 0);
    ASSERT_TRUE(m_Stack->WaitUntil([](RecordingMacnica& s) { return s.SndCallsLocked() >= 1; }))
        << "the send thread waits in the stack";
    m_Control->StopSynchronization();
    EXPECT_EQ(m_Control->ConnectionCount(), 0U);
    EXPECT_EQ(PacketSockets(), 1U) << "the packet socket stays";

    m_Control->SetIpAddress(QW::CIpAddress(UNIT_ADDRESS), QW::CMacAddress(UNIT_MAC));
    EXPECT_EQ(m_Control->ConnectionCount(), 10U);
    SendAndWait("224.0.1.131", 319, {9});
    EXPECT_EQ(m_Stack->Received().back().bytes, std::vector<uint8_t>{9});
}

// ptp4l from linuxptp as the grandmaster on the far end, our stack behind the engine.
class Ptp4lTest : public PtpControlNetnsTest
{
protected:
    struct Report_t
    {
        IMacnicaInterface::MacnicPtpMasterInfo_t info;
        IMacnicaInterface::MacnicaPtpMasterEventType_e kind;
        std::chrono::steady_clock::time_point when;
    };

    static void OnMaster(void* user, IMacnicaInterface::MacnicPtpMasterInfo_t& info,
                         IMacnicaInterface::MacnicaPtpMasterEventType_e kind)
    {
        auto* self = static_cast<Ptp4lTest*>(user);
        std::lock_guard<std::mutex> lock(self->m_Mutex);
        self->m_Reports.push_back({info, kind, std::chrono::steady_clock::now()});
        self->m_Changed.notify_all();
    }

    // The first report of the kind, waiting until the deadline.
    bool WaitReport(IMacnicaInterface::MacnicaPtpMasterEventType_e kind,
                    std::chrono::steady_clock::time_point until, Report_t& out)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        const auto found = [&]
        {
            for (const Report_t& r : m_Reports)
            {
                if (r.kind == kind)
                {
                    out = r;
                    return true;
                }
            }
            return false;
        };
        return m_Changed.wait_until(lock, until, found);
    }

    TestSupport::CTempFolder m_Folder{"kvz-ptp4l"};
    TestSupport::CPtp4lPeer m_Ptp4l{m_Folder.Path()};
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<Report_t> m_Reports;
};

TEST_F(Ptp4lTest, FollowsPtp4lAsGrandmasterAndLosesItWhenItStops)
{
    ASSERT_EQ(::access(TestSupport::CPtp4lPeer::PTP4L, X_OK), 0)
        << "ptp4l is missing: scripts/setup installs linuxptp";
    ASSERT_TRUE(m_Ptp4l.Start(m_Namespaces.Peer().nic, m_Namespaces.PeerPath()));
    // Our own listener beside the engine's, for ptp4l's answers to the unit.
    GroupSocket general("224.0.1.129", 320, UNIT_ADDRESS);
    ASSERT_TRUE(general.IsBound());

    const auto start = std::chrono::steady_clock::now();
    PtpControl control(m_Mem);
    control.SubscribeMasterCbFunc(&Ptp4lTest::OnMaster, this);
    control.StopSynchronization();
    ASSERT_GE(control.StartSynchronization("eth0", 0), 0);
    control.SetGrandMasterDomain(127);
    control.SetPtpLogAnnounceInterval(-2);
    control.SetIpAddress(QW::CIpAddress(UNIT_ADDRESS), QW::CMacAddress(UNIT_MAC));

    // Presence within 10 s. ptp4l is another process: its progress can only be looked at.
    bool present = false;
    while (!present && std::chrono::steady_clock::now() < start + std::chrono::seconds(10))
    {
        present = control.GetPtpPresence();
        if (!present)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_TRUE(present) << m_Ptp4l.Output();

    Report_t added;
    ASSERT_TRUE(WaitReport(IMacnicaInterface::MACNICA_PTP_MASTER_ADDED, start + GUARD, added));
    EXPECT_EQ(added.info.clockIdentity, m_Ptp4l.ClockIdentity());
    EXPECT_EQ(added.info.domainNumber, 127);
    EXPECT_EQ(added.info.priority1, 100);
    EXPECT_EQ(added.info.srcIpAddress, QW::CIpAddress(PEER_ADDRESS).GetValue());
    EXPECT_EQ(added.info.srcMacAddress, QW::CMacAddress(PEER_MAC).GetValue());

    // ptp4l answers the unit's Delay_Req: a Delay_Resp naming the unit's port.
    const QW::CMacAddress mac(UNIT_MAC);
    const uint8_t macOctets[6] = {mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]};
    const PtpStack::PortIdentity_t unitPort{PtpStack::ClockIdentityFromMac(macOctets), 1};
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < start + 2 * GUARD)
    {
        const std::vector<uint8_t> bytes = general.Receive();
        PtpStack::Message_t message;
        answered = PtpStack::ParseMessage(bytes.data(), bytes.size(), message) == PtpStack::Parse_e::OK &&
                   message.header.messageType == PtpStack::MSG_DELAY_RESP && message.requesting == unitPort;
    }
    ASSERT_TRUE(answered) << m_Ptp4l.Output();

    int32_t s = 99;
    int32_t ns = 0;
    control.GetSampleOffset(&s, &ns);
    EXPECT_EQ(s, 0);
    EXPECT_LT(std::abs(ns), 1000000) << "one clock on both ends of the pair";

    m_Ptp4l.Stop();
    const auto stopped = std::chrono::steady_clock::now();
    Report_t removed;
    ASSERT_TRUE(
        WaitReport(IMacnicaInterface::MACNICA_PTP_MASTER_REMOVED, stopped + std::chrono::seconds(2), removed))
        << "four announce intervals of 250 ms after ptp4l's last Announce";
    EXPECT_EQ(removed.info.clockIdentity, added.info.clockIdentity);
    EXPECT_FALSE(control.GetPtpPresence());
}
}  // namespace
