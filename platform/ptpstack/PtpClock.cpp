#include "PtpClock.h"

#include <atomic>
#include <ctime>

namespace PtpStack
{
namespace
{
std::atomic<TimeSource_t> s_Source{nullptr};
}  // namespace

int64_t NowRealtimeNs()
{
    const TimeSource_t source = s_Source.load(std::memory_order_acquire);
    if (source != nullptr)
    {
        return source();
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * NS_PER_S + now.tv_nsec;
}

void SetTimeSource(TimeSource_t source) { s_Source.store(source, std::memory_order_release); }
}  // namespace PtpStack
