#pragma once

#include "Sound.h"

#include <cstdint>

namespace Vzm
{
// A test tone: a 1 kHz sine at -20 dBFS on every channel, as 32-bit float samples, continuous from
// one block to the next. Each block's time stamp is the base plus the time of the samples made
// since the base was set (90 kHz).
class SoundGenerator
{
public:
    static constexpr double TONE_HZ = 1000.0;
    static constexpr double TONE_AMPLITUDE = 0.1;  // -20 dBFS

    void SetBasePts(uint64_t base90k);
    // Fills every channel of the sound (its size and rate as made) and sets its time stamp.
    void GenerateSound(Sound& sound);

private:
    uint64_t m_BasePts = 0;
    uint64_t m_SamplesSinceBase = 0;
    double m_Phase = 0.0;  // of the next sample, in turns
};
}  // namespace Vzm
