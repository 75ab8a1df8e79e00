#pragma once

#include <cstddef>
#include <cstdint>

// Whole Ethernet frames for PTP event messages sent to the primary PTP group: the stack hands them
// out finished, and the engine puts them on the wire unchanged through a packet socket.
namespace PtpStack
{
constexpr size_t ETHERNET_HEADER_LENGTH = 14;
constexpr size_t IPV4_HEADER_LENGTH = 20;
constexpr size_t UDP_HEADER_LENGTH = 8;
constexpr size_t FRAME_OVERHEAD = ETHERNET_HEADER_LENGTH + IPV4_HEADER_LENGTH + UDP_HEADER_LENGTH;

constexpr uint32_t PTP_PRIMARY_GROUP = 0xE0000181;  // 224.0.1.129
constexpr uint16_t PTP_EVENT_PORT = 319;
constexpr uint16_t PTP_GENERAL_PORT = 320;
// Event messages go out as expedited forwarding (DSCP 46), as media networks carrying PTP expect.
constexpr uint8_t PTP_EVENT_TOS = 46 << 2;

// The internet checksum (RFC 1071) of the octets, folded, not yet inverted, starting from sum.
uint32_t ChecksumAdd(uint32_t sum, const uint8_t* data, size_t length);
uint16_t ChecksumFinish(uint32_t sum);

// Writes an Ethernet II frame carrying IPv4 and UDP from srcIp:319 to 224.0.1.129:319, its link
// destination the group's MAC 01:00:5e:00:01:81, time to live 1, both checksums set, around the
// payload. Returns the frame's length, or 0 when it does not fit into capacity.
size_t BuildEventFrame(uint8_t* out, size_t capacity, const uint8_t srcMac[6], uint32_t srcIp, uint16_t ipId,
                       const uint8_t* payload, size_t payloadLength);
}  // namespace PtpStack
