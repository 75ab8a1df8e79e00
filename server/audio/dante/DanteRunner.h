#pragma once

#include "DanteBuffers.h"

#include "CFunctor.h"

#include <atomic>
#include <cstdint>

namespace Dante
{
// The period loop on attached buffers: after every layout reset it calls the reset callback, after
// every batch of completed periods the samples callback with the batch's count. It runs on the
// calling thread until the running flag is cleared, the Dante side clears `alive`, or a reset
// moves the rings (then it gives ESTALE, and the caller attaches again).
class Runner
{
public:
    explicit Runner(Buffers& buffers) : m_Buffers(buffers) {}
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // EINVAL while the buffers are detached, the timing object's error when it cannot be opened,
    // ESTALE when the layout changed, else 0.
    int run(const std::atomic<bool>& running, const QW::CFunctor<void(uint32_t)>& samples,
            const QW::CFunctor<void()>& reset);

    // True while periods arrived within the last second; read from other threads.
    bool isActive() const { return m_Active.load(std::memory_order_relaxed); }
    void setActive(bool active);

private:
    Buffers& m_Buffers;
    buffers_header* m_Header = nullptr;
    timing_object_subheader* m_TimingObjectSubheader = nullptr;
    uint32_t m_ResetCount = 0;
    uint64_t m_PeriodCount = 0;
    uint64_t m_LastPeriodTime = 0;  // getMonotonicValue when periods last arrived
    std::atomic<bool> m_Active{false};
};
}  // namespace Dante
