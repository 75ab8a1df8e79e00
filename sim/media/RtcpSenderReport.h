#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A sender's RTCP report: the compound packet of a sender report without report blocks and a
// source description with the sender's CNAME.
struct RtcpSenderReport_t
{
    uint32_t ssrc = 0;
    uint64_t ntp = 0;  // NTP time stamp: seconds since 1900 in the high word, the fraction below
    uint32_t rtpTimestamp = 0;
    uint32_t packets = 0;
    uint32_t octets = 0;
    std::string cname;  // at most 255 bytes are sent

    std::vector<uint8_t> Build() const;
    // The NTP time stamp of a time of day in nanoseconds.
    static uint64_t NtpOf(uint64_t unixNs);
};
