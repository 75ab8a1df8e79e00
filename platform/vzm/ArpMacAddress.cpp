#include "ArpMacAddress.h"

#include "CArpPacketSocket.h"
#include "Clock.h"

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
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

void SetName(ifreq& request, const std::string& nicName)
{
    std::memcpy(request.ifr_name, nicName.data(), nicName.size());
    request.ifr_name[nicName.size()] = '\0';
}

// The kernel's neighbour entry for the address on the interface, taken as an answer only while the
// kernel holds it confirmed (REACHABLE) or fixed (PERMANENT). Any other state (STALE, DELAY, PROBE,
// FAILED, ...) may name a host that has gone or a MAC another device has taken over: an invalid
// MAC then, as when there is no entry or the table cannot be read, and the caller asks by ARP.
QW::CMacAddress ConfirmedNeighbourMac(const QW::CIpAddress& address, int ifIndex)
{
    CFd table(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!table.IsValid())
    {
        return QW::CMacAddress();
    }
    struct
    {
        nlmsghdr header;
        ndmsg neighbour;
        rtattr destination;
        uint32_t ip;
    } request{};
    static_assert(sizeof(request) == NLMSG_LENGTH(sizeof(ndmsg)) + RTA_LENGTH(sizeof(uint32_t)));
    request.header.nlmsg_len = sizeof(request);
    request.header.nlmsg_type = RTM_GETNEIGH;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.neighbour.ndm_family = AF_INET;
    request.neighbour.ndm_ifindex = ifIndex;
    request.destination.rta_type = NDA_DST;
    request.destination.rta_len = RTA_LENGTH(sizeof(uint32_t));
    request.ip = htonl(address.GetValue());
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(table.Get(), &request, sizeof(request), 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof(kernel)) != ssize_t(sizeof(request)))
    {
        return QW::CMacAddress();
    }

    // The kernel answers a single get before sendto returns: the entry, or an error message.
    alignas(nlmsghdr) char answer[4096];
    const ssize_t size = ::recv(table.Get(), answer, sizeof(answer), MSG_DONTWAIT);
    if (size <= 0)
    {
        return QW::CMacAddress();
    }
    int left = int(size);
    for (const auto* message = reinterpret_cast<const nlmsghdr*>(answer); NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left))
    {
        if (message->nlmsg_type != RTM_NEWNEIGH || message->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg)))
        {
            continue;
        }
        const auto* entry = static_cast<const ndmsg*>(NLMSG_DATA(message));
        if ((entry->ndm_state & (NUD_REACHABLE | NUD_PERMANENT)) == 0)
        {
            return QW::CMacAddress();
        }
        int attributesLeft = int(message->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
        for (const auto* attribute = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(entry) +
                                                                     NLMSG_ALIGN(sizeof(ndmsg)));
             RTA_OK(attribute, attributesLeft); attribute = RTA_NEXT(attribute, attributesLeft))
        {
            if (attribute->rta_type == NDA_LLADDR && RTA_PAYLOAD(attribute) == CArpPacketSocket::MAC_BYTES)
            {
                return CArpPacketSocket::MacFrom(static_cast<const uint8_t*>(RTA_DATA(attribute)));
            }
        }
    }
    return QW::CMacAddress();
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
    const QW::CMacAddress confirmed = ConfirmedNeighbourMac(address, nic.index);
    if (confirmed.IsValid())
    {
        return confirmed;
    }
    return AskByArp(address, nic);
}
}  // namespace Vzm
