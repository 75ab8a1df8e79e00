#include "CStop.h"

#include <mutex>

#include "Clock.h"

namespace QW
{
namespace
{
struct CState
{
    std::mutex mutex;  // guards signal
    Clock::CCondition asked;
    int signal = 0;
};

CState& State()
{
    static CState state;
    return state;
}
}  // namespace

void CStop::Request(int signal)
{
    CState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.signal == 0 && signal > 0)
    {
        state.signal = signal;
        state.asked.NotifyAll();
    }
}

bool CStop::IsRequested()
{
    CState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.signal != 0;
}

bool CStop::WaitMs(uint64_t ms)
{
    CState& state = State();
    std::unique_lock<std::mutex> lock(state.mutex);
    return state.asked.WaitForMs(lock, ms, [&] { return state.signal != 0; });
}

int CStop::Wait()
{
    CState& state = State();
    std::unique_lock<std::mutex> lock(state.mutex);
    state.asked.Wait(lock, [&] { return state.signal != 0; });
    return state.signal;
}

void CStop::Reset()
{
    CState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.signal = 0;
}
}  // namespace QW
