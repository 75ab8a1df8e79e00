#include "ArpMacAddress.h"

#include "CArpPacketSocket.h"
#include "Clock.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/if_ether.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Vzm
{
namespace
{
// Foreign ARP traffic on a busy segment must not keep a look-up going past its time-out, whatever
// clock the process runs on.
constexpr unsigned kMaxForeignPackets = 64;

class CFd
{
public:
    explicit CFd(int fd) : m_Fd(fd) {}
    ~CFd()
    {
        if (m_Fd >= 0)
        {
            ::close(m_Fd);
        }
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_Fd; }
    bool IsValid() const { return m_Fd >= 0; }

private:
    int m_Fd;
};

sockaddr_in InetAddress(const QW::CIpAddress& address)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(address.GetValue());
    return in;
}

void SetName(ifreq& request, const std::string& nicName)
{
    std::memcpy(request.ifr_name, nicName.data(), nicName.size());
    request.ifr_name[nicName.size()] = '\0';
}

// A complete entry of the kernel's neighbour table, else an invalid MAC.
QW::CMacAddress NeighbourTableMac(int inetSocket, const QW::CIpAddress& address, const std::string& nicName)
{
    arpreq request{};
    const sockaddr_in in = InetAddress(address);
    std::memcpy(&request.arp_pa, &in, sizeof(in));
    std::memcpy(request.arp_dev, nicName.data(), nicName.size());
    if (::ioctl(inetSocket, SIOCGARP, &request) != 0 || (request.arp_flags & ATF_COM) == 0)
    {
        return QW::CMacAddress();
    }
    return CArpPacketSocket::MacFrom(reinterpret_cast<const unsigned char*>(request.arp_ha.sa_data));
}

struct Interface_t
{
    int index = 0;
    QW::CMacAddress mac;
    QW::CIpAddress address;  // 0.0.0.0 when it has none: the request is then an address probe
};

bool ReadInterface(int inetSocket, const std::string& nicName, Interface_t& nic)
{
    ifreq request{};
    SetName(request, nicName);
    if (::ioctl(inetSocket, SIOCGIFINDEX, &request) != 0)
    {
        return false;
    }
    nic.index = request.ifr_ifindex;
    if (::ioctl(inetSocket, SIOCGIFHWADDR, &request) != 0 || request.ifr_hwaddr.sa_family != ARPHRD_ETHER)
    {
        return false;
    }
    nic.mac = CArpPacketSocket::MacFrom(reinterpret_cast<const unsigned char*>(request.ifr_hwaddr.sa_data));
    if (::ioctl(inetSocket, SIOCGIFADDR, &request) == 0 && request.ifr_addr.sa_family == AF_INET)
    {
        sockaddr_in in{};
        std::memcpy(&in, &request.ifr_addr, sizeof(in));
        nic.address = QW::CIpAddress(ntohl(in.sin_addr.s_addr));
    }
    return true;
}

bool IsReplyFrom(const ether_arp& packet, ssize_t size, const QW::CIpAddress& target)
{
    if (size < ssize_t(sizeof(ether_arp)) || ntohs(packet.arp_hrd) != ARPHRD_ETHER ||
        ntohs(packet.arp_pro) != ETH_P_IP || packet.arp_hln != CArpPacketSocket::MAC_BYTES ||
        packet.arp_pln != 4 || ntohs(packet.arp_op) != ARPOP_REPLY)
    {
        return false;
    }
    uint32_t sender = 0;
    std::memcpy(&sender, packet.arp_spa, sizeof(sender));
    return ntohl(sender) == target.GetValue();
}

// One ARP request on the interface and the first answer from the target.
QW::CMacAddress AskByArp(const QW::CIpAddress& target, const Interface_t& nic)
{
    CArpPacketSocket packetSocket(CArpPacketSocket::Framing_e::ArpOnly, nic.index);
    const ether_arp request = CArpPacketSocket::Request(nic.mac, nic.address, target);
    if (!packetSocket.IsOpen() || !packetSocket.Bind() ||
        packetSocket.SendBroadcast(&request, sizeof(request)) != ssize_t(sizeof(request)))
    {
        return QW::CMacAddress();
    }

    const uint64_t deadlineMs = QW::Clock::NowMs() + ARP_REPLY_TIMEOUT_MS;
    for (unsigned packets = 0; packets < kMaxForeignPackets; ++packets)
    {
        const uint64_t now = QW::Clock::NowMs();
        if (now >= deadlineMs)
        {
            break;
        }
        pollfd ready{packetSocket.Fd(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(deadlineMs - now));
        if (polled < 0 && errno == EINTR)
        {
            continue;
        }
        if (polled <= 0)
        {
            break;  // the time-out passed (or the socket failed)
        }
        ether_arp answer{};
        const ssize_t size = ::recv(packetSocket.Fd(), &answer, sizeof(answer), MSG_DONTWAIT);
        if (IsReplyFrom(answer, size, target))
        {
            return CArpPacketSocket::MacFrom(answer.arp_sha);
        }
    }
    return QW::CMacAddress();
}
}  // namespace

QW::CMacAddress ArpMacAddressFromIpAddress(const QW::CIpAddress& address, const std::string& nicName)
{
    if (nicName.empty() || nicName.size() >= IFNAMSIZ || !address.IsUnicast())
    {
        return QW::CMacAddress();
    }
    CFd inetSocket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!inetSocket.IsValid())
    {
        return QW::CMacAddress();
    }
    Interface_t nic;
    if (!ReadInterface(inetSocket.Get(), nicName, nic))
    {
        return QW::CMacAddress();
    }
    const QW::CMacAddress known = NeighbourTableMac(inetSocket.Get(), address, nicName);
    if (known.IsValid())
    {
        return known;
    }
    return AskByArp(address, nic);
}
}  // namespace Vzm
