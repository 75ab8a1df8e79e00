#include "GratuitousArp.h"

#include "CArpPacketSocket.h"

#include <arpa/inet.h>
#include <net/ethernet.h>
#include <net/if.h>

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

// The shortest Ethernet frame without its check sequence; the payload is padded with zeros up to it.
constexpr size_t kMinFrameBytes = 60;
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

    // A request from ip for ip itself, broadcast.
    std::array<uint8_t, kMinFrameBytes> frame{};
    ether_header header{};
    std::memset(header.ether_dhost, 0xff, CArpPacketSocket::MAC_BYTES);
    CArpPacketSocket::PutMac(mac, header.ether_shost);
    header.ether_type = htons(ETHERTYPE_ARP);
    const ether_arp arp = CArpPacketSocket::Request(mac, ip, ip);
    std::memcpy(frame.data(), &header, sizeof(header));
    std::memcpy(frame.data() + sizeof(header), &arp, sizeof(arp));

    CArpPacketSocket socket(CArpPacketSocket::Framing_e::Ethernet, static_cast<int>(index));
    if (!socket.IsOpen())
    {
        Log().debug("gratuitous ARP for %s on %s not sent: packet socket: %s", ip.GetIp().c_str(),
                    nicName.c_str(), std::strerror(errno));
        return;
    }
    const ssize_t sent = socket.SendBroadcast(frame.data(), frame.size());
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
}
}  // namespace Vzm
