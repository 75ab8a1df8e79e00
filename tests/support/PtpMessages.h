/*
 * Builds PTP messages as octet vectors and takes sent Ethernet frames apart again. A message
 * starts with Begin, which lays down the 34-octet header with its length left at zero; the body is
 * appended, and Finish must come last because it writes the length from the final size. The
 * builders keep no shared state: the vector itself carries the message from step to step. In the
 * other direction, ReadFrame picks the Ethernet, IPv4 and UDP fields by fixed offsets and leaves
 * only the PTP payload to PtpStack::ParseMessage.
 */
#pragma once

// PTP version 2 messages as a master sends them, built octet by octet for tests and benchmarks of
// the PTP stack and engine.

#include "PtpMessage.h"

#include <cstdint>
#include <vector>

namespace TestSupport::Ptp
{
// A master's port: the clock identity 00-1b-19-ff-fe-00-00-NN (MAC-based), port 1.
inline PtpStack::PortIdentity_t MasterPort(uint8_t n)
{
    return PtpStack::PortIdentity_t{{0x00, 0x1B, 0x19, 0xFF, 0xFE, 0x00, 0x00, n}, 1};
}

inline PtpStack::Timestamp_t Stamp(uint64_t seconds, uint32_t nanoseconds = 0)
{
    return PtpStack::Timestamp_t{seconds, nanoseconds};
}

struct Header_t
{
    uint8_t type = PtpStack::MSG_SYNC;
    uint8_t domain = 127;
    uint16_t flags = 0;
    int64_t correction = 0;  // scaled nanoseconds (2^-16)
    PtpStack::PortIdentity_t source = MasterPort(1);
    uint16_t sequenceId = 0;
    // Log base 2 of seconds: -3 is 125 ms.
    int8_t logMessageInterval = -3;
};

// Appends the low octets of value, highest first (network order): Put(out, 0x1234, 2) adds 12 34.
// Higher bits are dropped silently, and octets must not exceed 8, the width of value.
inline void Put(std::vector<uint8_t>& out, uint64_t value, int octets)
{
    for (int i = octets - 1; i >= 0; --i)
    {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

inline void PutPort(std::vector<uint8_t>& out, const PtpStack::PortIdentity_t& port)
{
    out.insert(out.end(), port.clockIdentity.begin(), port.clockIdentity.end());
    Put(out, port.portNumber, 2);
}

inline void PutStamp(std::vector<uint8_t>& out, const PtpStack::Timestamp_t& stamp)
{
    // Seconds take 48 bits on the wire, so the top 16 bits of a 64-bit value are lost.
    Put(out, stamp.seconds, 6);
    Put(out, stamp.nanoseconds, 4);
}

// The header with messageLength filled in once the body is complete (Finish).
inline std::vector<uint8_t> Begin(const Header_t& h)
{
    std::vector<uint8_t> out;
    out.push_back(h.type);
    out.push_back(PtpStack::PTP_VERSION);
    Put(out, 0, 2);
    out.push_back(h.domain);
    out.push_back(0);
    Put(out, h.flags, 2);
    // The cast keeps the two's complement pattern, so -65536 (-1 ns) goes out as FF FF FF FF FF FF
    // 00 00.
    Put(out, static_cast<uint64_t>(h.correction), 8);
    Put(out, 0, 4);
    PutPort(out, h.source);
    Put(out, h.sequenceId, 2);
    const uint8_t control[] = {0, 1, 5, 5, 5, 5, 5, 5, 2, 3, 5, 5, 5, 5, 4, 5};
    // The mask keeps the index within the table's 16 entries, whatever the high four bits of type
    // hold.
    out.push_back(control[h.type & 0x0F]);
    out.push_back(static_cast<uint8_t>(h.logMessageInterval));
    return out;
}

inline std::vector<uint8_t> Finish(std::vector<uint8_t> out)
{
    // Octets 2 and 3 are the ones Begin reserved; a 44-octet Sync gets 00 2C. The size counts the
    // header too, and above 65535 it would wrap.
    out[2] = static_cast<uint8_t>(out.size() >> 8);
    out[3] = static_cast<uint8_t>(out.size());
    return out;
}

struct Announce_t
{
    Header_t header{PtpStack::MSG_ANNOUNCE, 127, 0, 0, MasterPort(1), 0, -2};
    int16_t currentUtcOffset = 37;
    uint8_t priority1 = 128;
    uint8_t clockClass = 6;
    uint8_t clockAccuracy = 0x21;
    uint16_t variance = 0x4E5D;
    uint8_t priority2 = 128;
    PtpStack::ClockIdentity_t grandmaster = MasterPort(1).clockIdentity;
    uint16_t stepsRemoved = 0;
    uint8_t timeSource = 0x20;
};

inline std::vector<uint8_t> Announce(const Announce_t& a)
{
    std::vector<uint8_t> out = Begin(a.header);
    PutStamp(out, Stamp(0));
    // A negative offset keeps its 16-bit two's complement form; 37 becomes 00 25.
    Put(out, static_cast<uint16_t>(a.currentUtcOffset), 2);
    out.push_back(0);
    out.push_back(a.priority1);
    out.push_back(a.clockClass);
    out.push_back(a.clockAccuracy);
    Put(out, a.variance, 2);
    out.push_back(a.priority2);
    out.insert(out.end(), a.grandmaster.begin(), a.grandmaster.end());
    Put(out, a.stepsRemoved, 2);
    out.push_back(a.timeSource);
    return Finish(out);
}

// An Announce of master n with grandmaster n and priority 1 p.
inline std::vector<uint8_t> AnnounceOf(uint8_t n, uint8_t priority1, uint16_t sequenceId = 0, uint8_t domain = 127)
{
    Announce_t a;
    a.header.source = MasterPort(n);
    a.header.sequenceId = sequenceId;
    a.header.domain = domain;
    // Set along with the source, since the default grandmaster is that of master 1 for every n.
    a.grandmaster = MasterPort(n).clockIdentity;
    a.priority1 = priority1;
    return Announce(a);
}

// One-step unless twoStep; origin is t1 of a one-step Sync.
inline std::vector<uint8_t> Sync(const PtpStack::PortIdentity_t& source, uint16_t sequenceId,
                                 const PtpStack::Timestamp_t& origin, bool twoStep, int64_t correction = 0)
{
    Header_t h{PtpStack::MSG_SYNC, 127, static_cast<uint16_t>(twoStep ? PtpStack::FLAG_TWO_STEP : 0), correction,
               source, sequenceId, -3};
    std::vector<uint8_t> out = Begin(h);
    PutStamp(out, origin);
    return Finish(out);
}

// A receiver pairs this with a two-step Sync by source and sequenceId, so both must equal those of
// that Sync; precise is its t1.
inline std::vector<uint8_t> FollowUp(const PtpStack::PortIdentity_t& source, uint16_t sequenceId,
                                     const PtpStack::Timestamp_t& precise, int64_t correction = 0)
{
    Header_t h{PtpStack::MSG_FOLLOW_UP, 127, 0, correction, source, sequenceId, -3};
    std::vector<uint8_t> out = Begin(h);
    PutStamp(out, precise);
    return Finish(out);
}

// Answers a Delay_Req: sequenceId and requesting repeat the request's own, by which the requester
// knows the reply, and receive is t4.
inline std::vector<uint8_t> DelayResp(const PtpStack::PortIdentity_t& source, uint16_t sequenceId,
                                      const PtpStack::Timestamp_t& receive,
                                      const PtpStack::PortIdentity_t& requesting, int8_t logInterval = -3)
{
    Header_t h{PtpStack::MSG_DELAY_RESP, 127, 0, 0, source, sequenceId, logInterval};
    std::vector<uint8_t> out = Begin(h);
    PutStamp(out, receive);
    PutPort(out, requesting);
    return Finish(out);
}

// What a frame handed out by the stack carries.
struct SentFrame_t
{
    uint8_t dstMac[6];
    uint8_t srcMac[6];
    uint16_t etherType;
    uint8_t tos;
    uint8_t ttl;
    uint8_t protocol;
    uint32_t srcIp;
    uint32_t dstIp;
    uint16_t srcPort;
    uint16_t dstPort;
    bool ipChecksumOk;
    bool udpChecksumOk;
    PtpStack::Message_t message;
    PtpStack::Parse_e parse;
};

// One's complement sum of big-endian 16-bit words, not inverted, so data that includes its correct
// checksum gives 0xFFFF. The sum argument chains pieces, but each piece before the last needs an
// even length, as an odd final octet is padded with a zero.
inline uint32_t Sum16(const uint8_t* p, size_t n, uint32_t sum = 0)
{
    for (size_t i = 0; i + 1 < n; i += 2)
    {
        sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
    }
    if (n % 2 != 0)
    {
        sum += static_cast<uint32_t>(p[n - 1] << 8);
    }
    // Repeats because folding can carry again: 0x1FFFF becomes 0x10000, then 1.
    while (sum >> 16)
    {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return sum;
}

// Reads an Ethernet/IPv4/UDP/PTP frame; checks both checksums independently of the stack's code.
inline SentFrame_t ReadFrame(const uint8_t* f, size_t length)
{
    SentFrame_t s{};
    // 14 octets of Ethernet, 20 of IPv4 without options and 8 of UDP. For a shorter frame the
    // other fields stay zero and both checksum flags false.
    if (length < 42)
    {
        s.parse = PtpStack::Parse_e::TOO_SHORT;
        return s;
    }
    std::copy(f, f + 6, s.dstMac);
    std::copy(f + 6, f + 12, s.srcMac);
    s.etherType = static_cast<uint16_t>(f[12] << 8 | f[13]);
    const uint8_t* ip = f + 14;
    s.tos = ip[1];
    s.ttl = ip[8];
    s.protocol = ip[9];
    s.srcIp = static_cast<uint32_t>(ip[12]) << 24 | ip[13] << 16 | ip[14] << 8 | ip[15];
    s.dstIp = static_cast<uint32_t>(ip[16]) << 24 | ip[17] << 16 | ip[18] << 8 | ip[19];
    s.ipChecksumOk = Sum16(ip, 20) == 0xFFFF;
    const uint8_t* udp = ip + 20;
    s.srcPort = static_cast<uint16_t>(udp[0] << 8 | udp[1]);
    s.dstPort = static_cast<uint16_t>(udp[2] << 8 | udp[3]);
    const size_t udpLength = static_cast<size_t>(udp[4] << 8 | udp[5]);
    uint8_t pseudo[12] = {ip[12], ip[13], ip[14], ip[15], ip[16], ip[17], ip[18], ip[19],
                          0,      17,    static_cast<uint8_t>(udpLength >> 8), static_cast<uint8_t>(udpLength)};
    // The length test (34 octets precede UDP) runs first and keeps Sum16 from reading past the
    // frame when the UDP length field is too large. A frame with trailing padding therefore
    // reports false as well.
    s.udpChecksumOk = udpLength + 34 == length && Sum16(udp, udpLength, Sum16(pseudo, 12)) == 0xFFFF;
    s.parse = PtpStack::ParseMessage(udp + 8, length - 42, s.message);
    return s;
}
}  // namespace TestSupport::Ptp
