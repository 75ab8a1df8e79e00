#include "Sound.h"

namespace Vzm
{
Sound::Sound(unsigned long samples, const SoundInfo_t& info, Pcr pts) : m_Info(info), m_Pts(pts)
{
    const unsigned channels = info.GetChannelCount();
    if (samples == 0 || channels == 0)
    {
        return;
    }
    m_Samples = samples;
    m_Channels = channels;
    m_Buffer = QW::CSlice<int32_t>(samples * channels);
}

QW::CSlice<int32_t> Sound::GetChannel(unsigned long i) const
{
    if (i >= m_Channels)
    {
        return QW::CSlice<int32_t>();
    }
    return m_Buffer.Sub(i * m_Samples, m_Samples);
}

float* Sound::GetFloatChannel(unsigned long i) const
{
    // Every slot is 32 bits wide; the float view of it is how the conversions address it.
    static_assert(sizeof(float) == sizeof(int32_t));
    return i < m_Channels ? reinterpret_cast<float*>(m_Buffer.Data() + i * m_Samples) : nullptr;
}
}  // namespace Vzm
