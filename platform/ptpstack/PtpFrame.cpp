#include "PtpFrame.h"

#include "PtpBytes.h"

#include <cstring>

namespace PtpStack
{
uint32_t ChecksumAdd(uint32_t sum, const uint8_t* data, size_t length)
{
    for (size_t i = 0; i + 1 < length; i += 2)
    {
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    }
    if (length % 2 != 0)
    {
        sum += static_cast<uint32_t>(data[length - 1] << 8);
    }
    while ((sum >> 16) != 0)
    {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return sum;
}

uint16_t ChecksumFinish(uint32_t sum)
{
    while ((sum >> 16) != 0)
    {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

size_t BuildEventFrame(uint8_t* out, size_t capacity, const uint8_t srcMac[6], uint32_t srcIp, uint16_t ipId,
                       const uint8_t* payload, size_t payloadLength)
{
    const size_t frameLength = FRAME_OVERHEAD + payloadLength;
    if (out == nullptr || frameLength > capacity || payloadLength > 0xFFFF - IPV4_HEADER_LENGTH - UDP_HEADER_LENGTH)
    {
        return 0;
    }
    static const uint8_t groupMac[6] = {0x01, 0x00, 0x5E, 0x00, 0x01, 0x81};
    uint8_t* eth = out;
    std::memcpy(eth, groupMac, 6);
    std::memcpy(eth + 6, srcMac, 6);
    Put16(eth + 12, 0x0800);

    uint8_t* ip = eth + ETHERNET_HEADER_LENGTH;
    const uint16_t udpLength = static_cast<uint16_t>(UDP_HEADER_LENGTH + payloadLength);
    ip[0] = 0x45;  // version 4, five words of header
    ip[1] = PTP_EVENT_TOS;
    Put16(ip + 2, static_cast<uint16_t>(IPV4_HEADER_LENGTH + udpLength));
    Put16(ip + 4, ipId);
    Put16(ip + 6, 0x4000);  // don't fragment
    ip[8] = 1;              // time to live: PTP multicast stays on the link
    ip[9] = 17;             // UDP
    Put16(ip + 10, 0);
    Put32(ip + 12, srcIp);
    Put32(ip + 16, PTP_PRIMARY_GROUP);
    Put16(ip + 10, ChecksumFinish(ChecksumAdd(0, ip, IPV4_HEADER_LENGTH)));

    uint8_t* udp = ip + IPV4_HEADER_LENGTH;
    Put16(udp, PTP_EVENT_PORT);
    Put16(udp + 2, PTP_EVENT_PORT);
    Put16(udp + 4, udpLength);
    Put16(udp + 6, 0);
    std::memcpy(udp + UDP_HEADER_LENGTH, payload, payloadLength);

    // The UDP checksum covers the pseudo-header (addresses, protocol, length) too.
    uint8_t pseudo[12];
    std::memcpy(pseudo, ip + 12, 8);
    pseudo[8] = 0;
    pseudo[9] = 17;
    Put16(pseudo + 10, udpLength);
    uint16_t checksum = ChecksumFinish(ChecksumAdd(ChecksumAdd(0, pseudo, sizeof(pseudo)), udp, udpLength));
    Put16(udp + 6, checksum == 0 ? 0xFFFF : checksum);  // 0 would mean "no checksum"
    return frameLength;
}
}  // namespace PtpStack
