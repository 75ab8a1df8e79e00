// Multicast membership, source filters and gratuitous ARP of a receive group on real sockets, in
// network namespaces this test makes itself: "eth0" in one namespace, its veth peer "peer0" in a
// second one, so nothing leaves for any other network. Needs root and `ip netns`; skips otherwise.

#include "../../../support/NetNamespace.h"
#include "../IpmxInputTestSupport.h"

#include "Clock.h"

#include <arpa/inet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/if_ether.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>

namespace
{
constexpr const char* kRxMac = "02:00:00:00:00:05";
constexpr const char* kPeerMac = "02:00:00:00:00:09";
constexpr const char* kRxAddress = "10.0.0.5";
constexpr const char* kSourceAddress = "10.0.0.9";
constexpr const char* kGroup = "239.1.2.3";

void Noop() {}

// An ARP packet socket on the peer end, opened inside the peer's namespace (a socket stays with the
// namespace it was made in, so this thread goes back at once).
int OpenCapture(const std::string& peerNamespace)
{
    const TestSupport::CNetNamespaces::CEntry inside(peerNamespace);
    if (!inside.IsEntered())
    {
        return -1;
    }
    int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_ARP));
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ARP);
    link.sll_ifindex = static_cast<int>(::if_nametoindex("peer0"));
    if (fd >= 0 &&
        (link.sll_ifindex == 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&link), sizeof(link)) != 0))
    {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// Gratuitous ARP frames for the receiver's address that reached the peer.
int CountGratuitousArps(int fd)
{
    int count = 0;
    std::array<uint8_t, 1514> frame{};
    for (;;)
    {
        const ssize_t size = ::recv(fd, frame.data(), frame.size(), 0);
        if (size < 0)
        {
            return count;
        }
        if (size < ssize_t(sizeof(ether_header) + sizeof(ether_arp)))
        {
            continue;
        }
        ether_header header;
        ether_arp arp;
        std::memcpy(&header, frame.data(), sizeof(header));
        std::memcpy(&arp, frame.data() + sizeof(header), sizeof(arp));
        uint32_t sender = 0;
        uint32_t target = 0;
        std::memcpy(&sender, arp.arp_spa, 4);
        std::memcpy(&target, arp.arp_tpa, 4);
        const QW::CMacAddress from{std::string(kRxMac)};
        bool fromReceiver = true;
        for (unsigned i = 0; i < 6; ++i)
        {
            fromReceiver = fromReceiver && header.ether_shost[i] == from[i] && arp.arp_sha[i] == from[i] &&
                           header.ether_dhost[i] == 0xff;
        }
        const uint32_t address = htonl(QW::CIpAddress(kRxAddress).GetValue());
        if (fromReceiver && ntohs(arp.arp_op) == ARPOP_REQUEST && sender == address && target == address)
        {
            ++count;
        }
    }
}

std::string ReadText(const char* path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The source filter entries of group on eth0 in "/proc/net/mcfilter" of the calling namespace
// (addresses as the kernel prints them, host order in hex).
std::vector<std::string> McFilterSources(const QW::CIpAddress& group)
{
    std::vector<std::string> sources;
    std::istringstream lines(ReadText("/proc/net/mcfilter"));
    char wanted[16];
    std::snprintf(wanted, sizeof(wanted), "0x%08x", group.GetValue());
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string index, device, mca, src, inc, exc;
        if (fields >> index >> device >> mca >> src >> inc >> exc && device == "eth0" && mca == wanted)
        {
            sources.push_back(src + (inc != "0" ? " include" : " exclude"));
        }
    }
    return sources;
}

// Whether eth0 holds group in "/proc/net/igmp" (what `ip maddr` lists as its inet groups).
bool IgmpGroupOnEth0(const QW::CIpAddress& group)
{
    std::istringstream lines(ReadText("/proc/net/igmp"));
    char wanted[16];
    std::snprintf(wanted, sizeof(wanted), "%08X", htonl(group.GetValue()));  // printed as stored
    std::string line;
    std::string device;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (!line.empty() && line[0] != '\t')
        {
            fields >> device;  // "2\teth0      : ..." starts a device's groups
            continue;
        }
        if (device == "eth0" && first == wanted)
        {
            return true;
        }
    }
    return false;
}

// What the receiver does inside the namespace: a decoder's group 0 with its real socket layer.
// Returns the failures, one a line ("" when every check held).
std::string RunReceiver(const std::string& rxNamespace, const std::string& igmpVersion)
{
    std::string failures;
    auto check = [&](bool ok, const std::string& what)
    {
        if (!ok)
        {
            failures += what + "\n";
        }
    };
    const TestSupport::CNetNamespaces::CEntry inside(rxNamespace);
    if (!inside.IsEntered())
    {
        return "cannot enter the receiver's namespace\n";
    }
    DecoderBoard board;
    const std::string error = board.Open();
    if (!error.empty())
    {
        return error + "\n";
    }
    board.AddAdapter(".1", "0", "eth0", kRxAddress, kRxMac);
    check(board.Set({{"igmpVersion", ".1", igmpVersion}}).Success(), "IGMP version refused");
    {
        RecordingMemAdapter mem;
        FpgaMemAdapter::CScopedStore store(mem);
        IpFpgaHal ipHal(mem);
        St20227FpgaHal stHal(mem);
        QW::CSchedule schedule;
        IpmxInputSource source(board.Server(), ZEL::COid(".0.1"), schedule, ipHal, stHal);
        board.Engine().WaitForEvents();
        check(board.Set({{"ipmxinputIpAddress", ".1.1.1.1", kGroup}}).Success(), "group address refused");

        const QW::CIpAddress group(kGroup);
        check(IgmpGroupOnEth0(group), "no any-source membership of the group after the first apply");
        check(McFilterSources(group).empty(), "an any-source membership lists no sources");

        check(board.CreateSourceRow(".1.1.1.1", kSourceAddress).Success(), "source row refused");
        check(IgmpGroupOnEth0(group), "the group is not held on eth0 (/proc/net/igmp)");
        const std::vector<std::string> sources = McFilterSources(group);
        check(
            sources == std::vector<std::string>{"0x0a000009 include"},
            "source filter is not exactly 10.0.0.9 included: " + std::to_string(sources.size()) + " entries");

        {
            // The announcement job, due 180000 ms after the enable, on the manual clock.
            QW::Clock::CManualScope clock;
            QW::Clock::AdvanceMs(IpmxInputSource::ARP_PERIOD_MS);
            schedule.AddEvent(QW::CFunctor<void()>(&Noop), 0, false);
            schedule.ProcessSchedule();
        }

        check(board.Set({{"outputState", ".0", "2"}}).Success(), "output state refused");
        check(!IgmpGroupOnEth0(group), "the membership stayed after the stream was disabled");
        check(McFilterSources(group).empty(), "the source filter stayed after the stream was disabled");
        check(!IgmpGroupOnEth0(QW::CIpAddress("239.192.1.3")), "the data stream's membership stayed");
    }
    board.Close();
    return failures;
}

// Runs the receiver in a forked child that enters the namespace, and collects its findings.
std::string RunReceiverInChild(const std::string& rxNamespace, const std::string& igmpVersion)
{
    int report[2];
    if (::pipe(report) != 0)
    {
        return "no pipe";
    }
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(report[0]);
        ::alarm(120);  // a hung child must not hang the test
        const std::string failures = RunReceiver(rxNamespace, igmpVersion);
        const ssize_t written = ::write(report[1], failures.data(), failures.size());
        ::_exit(written == ssize_t(failures.size()) ? 0 : 1);
    }
    ::close(report[1]);
    std::string failures;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof(buffer))) > 0;)
    {
        failures.append(buffer, size_t(n));
    }
    ::close(report[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        failures += "the receiver process did not finish cleanly\n";
    }
    return failures;
}

class IpmxInputNetnsTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(IpmxInputNetnsTest, MembershipWithSourceFilterAndGratuitousArpOnEth0)
{
    const std::string pid = std::to_string(::getpid());
    TestSupport::CNetNamespaces namespaces(
        {"kvz-ipmxrx-" + pid, "eth0", kRxMac, std::string(kRxAddress) + "/24"},
        {"kvz-ipmxpeer-" + pid, "peer0", kPeerMac, std::string(kSourceAddress) + "/24"});
    const std::string unavailable = namespaces.Make();
    if (!unavailable.empty())
    {
        GTEST_SKIP() << unavailable;
    }
    ASSERT_EQ(namespaces.Wire(), "") << "veth pair and addresses";
    ASSERT_TRUE(namespaces.RunInUnit({"link", "set", "lo", "up"})) << "loopback of the receiver";
    const int capture = OpenCapture(namespaces.PeerPath());
    ASSERT_GE(capture, 0) << "ARP capture on the peer: " << std::strerror(errno);

    EXPECT_EQ(RunReceiverInChild(namespaces.UnitPath(), GetParam()), "");
    EXPECT_GE(CountGratuitousArps(capture), 1)
        << "no gratuitous ARP for " << kRxAddress << " reached the peer";
    ::close(capture);
}

// Version 2 leaves with MCAST_LEAVE_GROUP, version 3 with an empty INCLUDE filter.
INSTANTIATE_TEST_SUITE_P(IgmpVersions, IpmxInputNetnsTest, ::testing::Values("2", "3"));
}  // namespace
