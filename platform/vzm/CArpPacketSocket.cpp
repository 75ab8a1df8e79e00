#include "CArpPacketSocket.h"

#include <arpa/inet.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace Vzm
{
namespace
{
sockaddr_ll LinkAddress(int ifIndex)
{
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ARP);
    link.sll_ifindex = ifIndex;
    return link;
}
}  // namespace

CArpPacketSocket::CArpPacketSocket(Framing_e framing, int ifIndex)
    : m_Fd(::socket(AF_PACKET, (framing == Framing_e::Ethernet ? SOCK_RAW : SOCK_DGRAM) | SOCK_CLOEXEC,
                    htons(ETH_P_ARP))),
      m_IfIndex(ifIndex)
{
}

CArpPacketSocket::~CArpPacketSocket()
{
    if (m_Fd >= 0)
    {
        ::close(m_Fd);
    }
}

bool CArpPacketSocket::Bind()
{
    const sockaddr_ll local = LinkAddress(m_IfIndex);
    return ::bind(m_Fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0;
}

ssize_t CArpPacketSocket::SendBroadcast(const void* data, size_t size)
{
    sockaddr_ll broadcast = LinkAddress(m_IfIndex);
    broadcast.sll_halen = MAC_BYTES;
    std::memset(broadcast.sll_addr, 0xff, MAC_BYTES);
    return ::sendto(m_Fd, data, size, 0, reinterpret_cast<const sockaddr*>(&broadcast), sizeof(broadcast));
}

ether_arp CArpPacketSocket::Request(const QW::CMacAddress& senderMac, const QW::CIpAddress& senderIp,
                                    const QW::CIpAddress& target)
{
    ether_arp packet{};
    packet.arp_hrd = htons(ARPHRD_ETHER);
    packet.arp_pro = htons(ETH_P_IP);
    packet.arp_hln = MAC_BYTES;
    packet.arp_pln = 4;
    packet.arp_op = htons(ARPOP_REQUEST);
    PutMac(senderMac, packet.arp_sha);
    const uint32_t sender = htonl(senderIp.GetValue());
    const uint32_t wanted = htonl(target.GetValue());
    std::memcpy(packet.arp_spa, &sender, sizeof(sender));
    std::memcpy(packet.arp_tpa, &wanted, sizeof(wanted));
    return packet;
}

void CArpPacketSocket::PutMac(const QW::CMacAddress& mac, uint8_t* bytes)
{
    for (unsigned i = 0; i < MAC_BYTES; ++i)
    {
        bytes[i] = mac[i];
    }
}

QW::CMacAddress CArpPacketSocket::MacFrom(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (size_t i = 0; i < MAC_BYTES; ++i)
    {
        value = value << 8 | bytes[i];
    }
    return QW::CMacAddress(value);
}
}  // namespace Vzm
