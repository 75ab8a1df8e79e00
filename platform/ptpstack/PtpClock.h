#pragma once

#include <cstdint>

namespace PtpStack
{
// Nanoseconds wide enough for any PTP time stamp (48-bit seconds) and any difference of two, so
// no message a master sends can make the arithmetic overflow.
using PtpNs_t = __int128;

constexpr int64_t NS_PER_S = 1000000000;

// The local clock the stack stamps messages with when they are handed in and out: CLOCK_REALTIME
// in nanoseconds since 1970. It stands in for the FPGA's time-stamp unit on this machine; the
// stack steers nothing, so the clock is only read.
int64_t NowRealtimeNs();

// Replaces the clock (tests stamp messages with times of their own); nullptr puts
// CLOCK_REALTIME back. Safe from any thread.
using TimeSource_t = int64_t (*)();
void SetTimeSource(TimeSource_t source);
}  // namespace PtpStack
