#include "Time.h"

#include "Clock.h"

namespace QW
{
namespace Time
{
uint64_t GetTicks1K()
{
    return Clock::NowNs() / 1000000u;
}

uint64_t GetTicks1M()
{
    return Clock::NowNs() / 1000u;
}

uint64_t GetTicks1G()
{
    return Clock::NowNs();
}

uint64_t GetTicks27M()
{
    // 27 ticks per 1000 ns; the product is taken in 128 bits so long uptimes do not wrap.
    return static_cast<uint64_t>(static_cast<unsigned __int128>(Clock::NowNs()) * 27u / 1000u);
}
}  // namespace Time
}  // namespace QW
