#pragma once

#include "CIpAddress.h"
#include "CMacAddress.h"

#include <netinet/if_ether.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace Vzm
{
// A packet socket for ARP on one interface, closed when it goes, and the ARP packets this library
// sends through it. With Ethernet framing every frame carries its own Ethernet header; without it
// the kernel adds and strips the header and the socket carries ARP packets alone. Opening needs
// root or CAP_NET_RAW.
class CArpPacketSocket
{
public:
    enum class Framing_e
    {
        Ethernet,  // whole frames
        ArpOnly,   // ARP packets, the kernel frames them
    };

    static constexpr size_t MAC_BYTES = 6;

    // Opens the socket for the interface with that index; IsOpen() tells, errno says why not.
    CArpPacketSocket(Framing_e framing, int ifIndex);
    ~CArpPacketSocket();
    CArpPacketSocket(const CArpPacketSocket&) = delete;
    CArpPacketSocket& operator=(const CArpPacketSocket&) = delete;

    bool IsOpen() const { return m_Fd >= 0; }
    int Fd() const { return m_Fd; }

    // Takes in the ARP traffic of the interface only.
    bool Bind();
    // Sends to the Ethernet broadcast address on the interface: the bytes sent, or -1 with errno.
    ssize_t SendBroadcast(const void* data, size_t size);

    // An ARP request asking for target, from senderMac and senderIp; the target MAC stays zero.
    static ether_arp Request(const QW::CMacAddress& senderMac, const QW::CIpAddress& senderIp,
                             const QW::CIpAddress& target);
    static void PutMac(const QW::CMacAddress& mac, uint8_t* bytes);
    static QW::CMacAddress MacFrom(const uint8_t* bytes);

private:
    int m_Fd;
    int m_IfIndex;
};
}  // namespace Vzm
