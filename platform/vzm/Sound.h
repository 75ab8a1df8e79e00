#pragma once

#include "Pcr.h"
#include "SoundInfo_t.h"

#include "CSlice.h"

#include <cstdint>

namespace Vzm
{
// A block of sound: a number of samples per channel, stored planar, one 32-bit slot per sample
// holding either a signed 32-bit integer or the bit pattern of a 32-bit float (decoded and
// converted sounds are float). Copies share the samples.
class Sound
{
public:
    // An invalid sound.
    Sound() = default;
    // Zero-filled; invalid when there are no samples or the layout carries no channel.
    Sound(unsigned long samples, const SoundInfo_t& info, Pcr pts);

    // The slots of channel i (none for a channel the sound does not have).
    QW::CSlice<int32_t> GetChannel(unsigned long i) const;
    // The same slots read as floats.
    float* GetFloatChannel(unsigned long i) const;

    void SetPts(const Pcr& pts) { m_Pts = pts; }
    void SetPts(uint64_t base90k) { m_Pts = Pcr(base90k); }
    Pcr GetPts() const { return m_Pts; }
    const SoundInfo_t& GetInfo() const { return m_Info; }
    unsigned long GetSampleCount() const { return m_Samples; }
    unsigned long GetChannelCount() const { return m_Channels; }
    uint32_t GetSampleFrequency() const { return m_Info.sampleFrequency; }
    bool IsValid() const { return m_Buffer.HasBuffer(); }

private:
    QW::CSlice<int32_t> m_Buffer;  // channel after channel
    SoundInfo_t m_Info;
    Pcr m_Pts;
    unsigned long m_Samples = 0;
    unsigned long m_Channels = 0;
};
}  // namespace Vzm
