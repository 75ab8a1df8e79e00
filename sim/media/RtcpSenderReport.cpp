/*
 * Serialises a sender report followed by a source description into one byte vector, every field
 * big endian. Each packet starts with a header whose length stays zero until its body is written,
 * so SetLength must run before the next packet is appended.
 */
#include "RtcpSenderReport.h"

#include <algorithm>

namespace
{
constexpr uint8_t TYPE_SR = 200;
constexpr uint8_t TYPE_SDES = 202;
constexpr uint8_t SDES_CNAME = 1;
constexpr uint64_t NTP_UNIX_OFFSET_S = 2208988800ull;
constexpr uint64_t NS_PER_S = 1000000000ull;

void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(uint8_t(value >> 24));
    out.push_back(uint8_t(value >> 16));
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

// A header whose length word is filled in once the packet is complete.
void PutHeader(std::vector<uint8_t>& out, uint8_t count, uint8_t type)
{
    out.push_back(uint8_t(0x80 | count));
    out.push_back(type);
    out.push_back(0);
    out.push_back(0);
}

void SetLength(std::vector<uint8_t>& out, size_t start)
{
    // RTCP counts 32-bit words less one: the 28-byte sender report gives 28 / 4 - 1 = 6. The size
    // must already be a multiple of four.
    const size_t words = (out.size() - start) / 4 - 1;
    out[start + 2] = uint8_t(words >> 8);
    out[start + 3] = uint8_t(words);
}
}  // namespace

uint64_t RtcpSenderReport_t::NtpOf(uint64_t unixNs)
{
    const uint64_t seconds = unixNs / NS_PER_S + NTP_UNIX_OFFSET_S;
    // The remainder is below 2^30, so the shift fits in 64 bits. Half a second, 500000000 ns,
    // becomes 0x80000000.
    const uint64_t fraction = ((unixNs % NS_PER_S) << 32) / NS_PER_S;
    return seconds << 32 | fraction;
}

std::vector<uint8_t> RtcpSenderReport_t::Build() const
{
    std::vector<uint8_t> out;
    out.reserve(28 + 12 + cname.size());
    PutHeader(out, 0, TYPE_SR);
    Put32(out, ssrc);
    Put32(out, uint32_t(ntp >> 32));
    Put32(out, uint32_t(ntp));
    Put32(out, rtpTimestamp);
    Put32(out, packets);
    Put32(out, octets);
    SetLength(out, 0);

    const size_t sdes = out.size();
    PutHeader(out, 1, TYPE_SDES);
    Put32(out, ssrc);
    // The item's length field is one byte, so a longer name is cut.
    const size_t length = std::min<size_t>(cname.size(), 255);
    out.push_back(SDES_CNAME);
    out.push_back(uint8_t(length));
    out.insert(out.end(), cname.begin(), cname.begin() + std::ptrdiff_t(length));
    // The item list ends with a zero byte, and the chunk is padded with zeros to a word.
    do
        out.push_back(0);
    while (out.size() % 4 != 0);
    SetLength(out, sdes);
    return out;
}
