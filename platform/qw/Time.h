#pragma once

#include <cstdint>

namespace QW
{
// Monotonic tick counters, all read from QW::Clock (so a test's manual clock moves them too).
namespace Time
{
uint64_t GetTicks1K();   // milliseconds
uint64_t GetTicks1M();   // microseconds
uint64_t GetTicks1G();   // nanoseconds
uint64_t GetTicks27M();  // 27 MHz ticks (MPEG system clock)
}  // namespace Time
}  // namespace QW
