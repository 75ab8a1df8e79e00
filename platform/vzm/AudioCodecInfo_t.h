#pragma once

#include <cstdint>

namespace Vzm
{
// What a coded audio stream is: the codec number first, the sample rate in Hz second.
struct AudioCodecInfo_t
{
    enum Codec_e : uint32_t
    {
        CODEC_AC3 = 0,
        CODEC_PCM = 1,
        CODEC_AAC_ADTS = 2,  // AAC, each unit one ADTS frame
        CODEC_PCM_BE = 3,
        CODEC_AAC_RAW = 4,  // AAC raw access units, no framing
        CODEC_MP2 = 5,
        CODEC_EAC3 = 8,
        CODEC_AC3_TRUEHD = 10,
        CODEC_UNSUPPORTED = 12,
    };

    enum AudioBitsPerSample_e : uint32_t
    {
        BITS_NONE = 0,
        BITS_16 = 1,
        BITS_20 = 2,
        BITS_24 = 3,
        BITS_32 = 4,
        BITS_FLOAT = 5,
    };

    Codec_e codec = CODEC_UNSUPPORTED;
    uint32_t sampleRate = 0;
    uint32_t channels = 2;
    AudioBitsPerSample_e bitsPerSample = BITS_NONE;

    uint32_t GetChannelCount() const { return channels; }
    bool operator==(const AudioCodecInfo_t&) const = default;
};
}  // namespace Vzm
