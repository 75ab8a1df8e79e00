/*
 * Follows the period counter in the shared header and turns its growth into callbacks on the
 * calling thread. Each pass of run first looks for a layout reset, and the first pass counts as
 * one, so the reset callback comes before the first samples callback. After that it waits on the
 * timing signal and compares the counter with the last value it has delivered.
 */
#include "DanteRunner.h"

#include "DanteSystem.h"
#include "DanteTiming.h"

#include <cerrno>
#include <iostream>

namespace Dante
{
void Runner::setActive(bool active)
{
    // Called for every batch, so an unchanged value costs a load and no store.
    if (m_Active.load(std::memory_order_relaxed) != active)
        m_Active.store(active, std::memory_order_relaxed);
}

int Runner::run(const std::atomic<bool>& running, const QW::CFunctor<void(uint32_t)>& samples,
                const QW::CFunctor<void()>& reset)
{
    m_Header = m_Buffers.getHeader();
    if (m_Header == nullptr)
        return EINVAL;
    m_TimingObjectSubheader = m_Buffers.getTimingObjectSubheader();
    Timing timing;
    const int error = timing.open(m_TimingObjectSubheader, m_Buffers.isGlobalNamespace(),
                                  m_Buffers.getTimingObjectSubheaderSize());
    if (error != 0)
    {
        std::cerr << "Error opening timing object: " << Timing::getErrorMessage(error) << std::endl;
        m_Header = nullptr;
        m_TimingObjectSubheader = nullptr;
        return error;
    }

    buffers_header& header = *m_Header;
    const auto serving = [&] { return running.load() && load(header.alive) != 0; };
    m_ResetCount = load(header.reset_count);
    m_PeriodCount = load(header.period_count);
    bool first = true;
    int result = 0;
    while (serving())
    {
        if (first || load(header.reset_count) != m_ResetCount)
        {
            first = false;
            m_ResetCount = load(header.reset_count);
            // Odd: the Dante side is rewriting the layout. A stop or the end of the segment is
            // still seen while it takes its time.
            while ((m_ResetCount & 1U) != 0 && serving())
            {
                timing.wait();
                m_ResetCount = load(header.reset_count);
            }
            if ((m_ResetCount & 1U) != 0)
                continue;
            fullBarrier();
            // The rings were located at attach time: moved rings need a new attach.
            if (!m_Buffers.layoutUnchanged())
            {
                result = ESTALE;
                break;
            }
            // Periods completed before the reset are never delivered.
            m_PeriodCount = load(header.period_count);
            if (reset)
                reset();
            fullBarrier();
            // Back to the top, so that a reset which began during the callback is seen before
            // samples are delivered.
            continue;
        }
        // Periods that completed while the samples callback ran are taken at once, without waiting
        // for another signal.
        if (load(header.period_count) == m_PeriodCount)
            timing.wait();
        const uint64_t now = getMonotonicValue();
        const uint64_t periods = load(header.period_count);
        if (periods > m_PeriodCount)
        {
            // One call covers the whole batch: a counter that went from 100 to 103 gives
            // samples(3), and m_PeriodCount becomes 103.
            const uint64_t added = periods - m_PeriodCount;
            fullBarrier();
            if (samples)
                samples(uint32_t(added));
            m_PeriodCount += added;
            m_LastPeriodTime = now;
            setActive(true);
        }
        else if (now - m_LastPeriodTime > getMonotonicRate())
        {
            // The wait result is not looked at: the clock decides, once more than a second has
            // passed without a new period.
            setActive(false);
        }
    }
    timing.close();
    m_Header = nullptr;
    m_TimingObjectSubheader = nullptr;
    return result;
}
}  // namespace Dante
