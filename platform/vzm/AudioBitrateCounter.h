#pragma once

#include <cstdint>

namespace Vzm
{
// The bitrate of a coded audio stream, one figure per second of audio: the bytes of its units
// over the samples they carry, at the stream's rate.
class AudioBitrateCounter
{
public:
    // Counts one unit; true, with the figure in `bitrate` (bit/s), once a second of audio has
    // been counted since the last figure.
    bool Add(uint64_t bytes, uint64_t samples, uint32_t rate, unsigned long& bitrate)
    {
        m_Bytes += bytes;
        m_Samples += samples;
        if (rate == 0 || m_Samples < rate)
        {
            return false;
        }
        bitrate = static_cast<unsigned long>(m_Bytes * 8 * rate / m_Samples);
        Reset();
        return true;
    }
    void Reset()
    {
        m_Bytes = 0;
        m_Samples = 0;
    }

private:
    uint64_t m_Bytes = 0;
    uint64_t m_Samples = 0;
};
}  // namespace Vzm
