#include "GratuitousArp.h"

#include <arpa/inet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/if_ether.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <log4cpp/Category.hh>

#include <array>
#include <cerrno>
#include <cstring>

namespace Vzm
{
namespace
{
log4cpp::Category& Log()
{
    return log4cpp::Category::getInstance("vzm.arp");
}

constexpr size_t kMacBytes = 6;
// The shortest Ethernet frame without its check sequence; the payload is padded with zeros up to it.
constexpr size_t kMinFrameBytes = 60;

void PutMac(const QW::CMacAddress& mac, uint8_t* bytes)
{
    for (unsigned i = 0; i < kMacBytes; ++i)
    {
        bytes[i] = mac[i];
    }
}
}  // namespace

void SendGratuitousArp(const QW::CIpAddress& ip, const std::string& nicName, const QW::CMacAddress& mac)
{
    if (ip.IsZero() || !mac.IsValid() || nicName.empty() || nicName.size() >= IFNAMSIZ)
    {
        Log().debug("gratuitous ARP for %s on \"%s\" not sent: address, MAC or interface missing",
                    ip.GetIp().c_str(), nicName.c_str());
        return;
    }
    const unsigned index = ::if_nametoindex(nicName.c_str());
    if (index == 0)
    {
        Log().debug("gratuitous ARP for %s not sent: no interface %s", ip.GetIp().c_str(), nicName.c_str());
        return;
    }

    std::array<uint8_t, kMinFrameBytes> frame{};
    ether_header header{};
    std::memset(header.ether_dhost, 0xff, kMacBytes);
    PutMac(mac, header.ether_shost);
    header.ether_type = htons(ETHERTYPE_ARP);
    ether_arp arp{};
    arp.arp_hrd = htons(ARPHRD_ETHER);
    arp.arp_pro = htons(ETHERTYPE_IP);
    arp.arp_hln = kMacBytes;
    arp.arp_pln = 4;
    arp.arp_op = htons(ARPOP_REQUEST);
    PutMac(mac, arp.arp_sha);
    const uint32_t address = htonl(ip.GetValue());
    std::memcpy(arp.arp_spa, &address, sizeof(address));
    std::memcpy(arp.arp_tpa, &address, sizeof(address));  // the target hardware address stays zero
    std::memcpy(frame.data(), &header, sizeof(header));
    std::memcpy(frame.data() + sizeof(header), &arp, sizeof(arp));

    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ARP));
    if (fd < 0)
    {
        Log().debug("gratuitous ARP for %s on %s not sent: packet socket: %s", ip.GetIp().c_str(),
                    nicName.c_str(), std::strerror(errno));
        return;
    }
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ARP);
    link.sll_ifindex = static_cast<int>(index);
    link.sll_halen = kMacBytes;
    std::memset(link.sll_addr, 0xff, kMacBytes);
    const ssize_t sent =
        ::sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&link), sizeof(link));
    if (sent != ssize_t(frame.size()))
    {
        Log().debug("gratuitous ARP for %s on %s not sent: %s", ip.GetIp().c_str(), nicName.c_str(),
                    sent < 0 ? std::strerror(errno) : "short write");
    }
    else
    {
        Log().debug("gratuitous ARP for %s from %s on %s", ip.GetIp().c_str(), mac.ToString(false).c_str(),
                    nicName.c_str());
    }
    ::close(fd);
}
}  // namespace Vzm
