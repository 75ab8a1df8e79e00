#pragma once

// A classic capture file (little-endian header, Ethernet link) of one UDP datagram per payload,
// a second apart, for tshark to decode what a test received or built.

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport
{
namespace CaptureDetail
{
inline void Put16(std::string& out, uint16_t v, bool big)
{
    out += big ? char(v >> 8) : char(v);
    out += big ? char(v) : char(v >> 8);
}
inline void Put32(std::string& out, uint32_t v, bool big)
{
    Put16(out, uint16_t(big ? v >> 16 : v), big);
    Put16(out, uint16_t(big ? v : v >> 16), big);
}
}  // namespace CaptureDetail

// The datagrams from 10.0.0.1 to 239.192.1.1, both ports `port`.
inline std::string UdpCaptureOf(const std::vector<std::vector<uint8_t>>& payloads, uint16_t port)
{
    using CaptureDetail::Put16;
    using CaptureDetail::Put32;
    std::string file;
    Put32(file, 0xa1b2c3d4, false);
    Put16(file, 2, false);
    Put16(file, 4, false);
    Put32(file, 0, false);
    Put32(file, 0, false);
    Put32(file, 65535, false);
    Put32(file, 1, false);
    uint32_t second = 1;
    for (const std::vector<uint8_t>& payload : payloads)
    {
        std::string frame(12, '\x02');
        Put16(frame, 0x0800, true);
        Put16(frame, 0x4500, true);
        Put16(frame, uint16_t(20 + 8 + payload.size()), true);
        Put32(frame, 0, true);
        Put16(frame, 0x4011, true);  // TTL 64, UDP
        Put16(frame, 0, true);
        Put32(frame, 0x0A000001, true);
        Put32(frame, 0xEFC00101, true);
        Put16(frame, port, true);
        Put16(frame, port, true);
        Put16(frame, uint16_t(8 + payload.size()), true);
        Put16(frame, 0, true);
        frame.append(payload.begin(), payload.end());
        Put32(file, second++, false);
        Put32(file, 0, false);
        Put32(file, uint32_t(frame.size()), false);
        Put32(file, uint32_t(frame.size()), false);
        file += frame;
    }
    return file;
}
}  // namespace TestSupport
