#pragma once

// A second of the media framework's test tone (1 kHz at -20 dBFS) encoded by our own AAC chain:
// 47 stereo blocks of 1024 samples at 48 kHz, block k stamped k × 90000, ADTS frames at 128 kbit/s,
// drained. Each unit goes to `receive`.

#include "AudioEncodeChain.h"
#include "SoundGenerator.h"

namespace TestSupport
{
inline void EncodeToneSecond(const Vzm::AudioEncodeChain::AccessUnitFunctor_t& receive)
{
    Vzm::AudioEncodeChain chain;
    chain.Subscribe(receive);
    chain.Configure({Vzm::AudioCodecInfo_t::CODEC_AAC_ADTS, 1, 2, 48000, 128000});
    Vzm::SoundGenerator tone;
    for (uint64_t k = 0; k < 47; ++k)
    {
        Vzm::Sound sound(1024, {Vzm::SoundInfo_t::CHANNEL_LAYOUT_STEREO, 48000}, Vzm::Pcr(k * 90000));
        tone.GenerateSound(sound);
        chain.PutSound(sound);
    }
    chain.Drain();
}
}  // namespace TestSupport
