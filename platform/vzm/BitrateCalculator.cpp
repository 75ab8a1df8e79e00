#include "BitrateCalculator.h"

#include "Clock.h"

namespace Vzm
{
BitrateCalculator::BitrateCalculator() : m_StartNs(QW::Clock::NowNs()) {}

void BitrateCalculator::AddBytes(size_t bytes)
{
    std::lock_guard lock(m_Mutex);
    m_Bytes += bytes;
}

uint64_t BitrateCalculator::CalculateBitrate() const
{
    std::lock_guard lock(m_Mutex);
    const uint64_t elapsedNs = QW::Clock::NowNs() - m_StartNs;
    if (elapsedNs == 0)
        return 0;
    // Bits times 10^9 over nanoseconds, without overflow for any byte count a run can reach.
    return uint64_t((unsigned __int128)(m_Bytes) * 8 * 1000000000u / elapsedNs);
}

void BitrateCalculator::Reset()
{
    std::lock_guard lock(m_Mutex);
    m_Bytes = 0;
    m_StartNs = QW::Clock::NowNs();
}
}  // namespace Vzm
