#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace Vzm
{
// The rate of a byte stream: bytes added since the last Reset (or the construction) over the time
// elapsed since then on the library clock. Any thread may call it.
class BitrateCalculator
{
public:
    BitrateCalculator();

    void AddBytes(size_t bytes);
    // Bits per second; 0 before any time has passed.
    uint64_t CalculateBitrate() const;
    void Reset();

private:
    mutable std::mutex m_Mutex;  // guards both below
    uint64_t m_Bytes = 0;
    uint64_t m_StartNs = 0;
};
}  // namespace Vzm
