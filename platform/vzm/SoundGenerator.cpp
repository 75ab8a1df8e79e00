/*
 * Writes a sine tone into float sound blocks, carrying phase and sample count from call to call so
 * that consecutive blocks join without a jump.
 */
#include "SoundGenerator.h"

#include <cmath>

namespace Vzm
{
void SoundGenerator::SetBasePts(uint64_t base90k)
{
    m_BasePts = base90k;
    m_SamplesSinceBase = 0;
}

void SoundGenerator::GenerateSound(Sound& sound)
{
    const uint32_t rate = sound.GetSampleFrequency();
    if (!sound.IsValid() || rate == 0)
    {
        return;
    }
    // Computed from the running total, so rounding does not build up: 1024 samples at 48000 Hz
    // give 1920 ticks.
    sound.SetPts(m_BasePts + m_SamplesSinceBase * 90000 / rate);
    const double step = TONE_HZ / rate;
    double phase = m_Phase;
    for (unsigned long c = 0; c < sound.GetChannelCount(); ++c)
    {
        float* samples = sound.GetFloatChannel(c);
        // Restarting here gives every channel the same wave.
        phase = m_Phase;
        for (unsigned long i = 0; i < sound.GetSampleCount(); ++i)
        {
            samples[i] = static_cast<float>(TONE_AMPLITUDE * std::sin(2.0 * M_PI * phase));
            phase += step;
            phase -= std::floor(phase);
        }
    }
    m_Phase = phase;
    m_SamplesSinceBase += sound.GetSampleCount();
}
}  // namespace Vzm
