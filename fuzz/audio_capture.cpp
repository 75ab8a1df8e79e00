// What the FPGA leaves for the compressed-audio encode path, read by it: the captured 32-bit
// samples that AudioSoundInput turns into float sound (ConvertInt32ToFloat), at a rate the input
// selection names, encoded by the AAC chain with whatever framing, profile, rate and bitrate the
// settings give, including a rate other than the sound's (converted) and units cut short by a drain.
//
// Input: eight bytes of settings (codec, profile, the sound's rate, the chain's rate, bitrate,
// samples per block, blocks before a drain, a pts step), then the samples, interleaved two-channel
// little-endian 32-bit words. Promises checked: every float is within [-1, 1]; a unit of ADTS
// framing begins with its syncword and states its own length; a unit's time stamp never comes
// before the one of the unit before it.

#include "AudioSoundInput.h"
#include "FpgaMemAdapter.h"
#include "FuzzSupport.h"
#include "RecordingMemAdapter.h"

#include "AudioEncodeChain.h"

#include <cstring>
#include <vector>

namespace
{
const uint32_t kRates[] = {32000, 44100, 48000, 88200, 96000, 8000, 22050, 1, 192000, 11025, 0, 64000, 24000, 16000, 12000, 7350};
const uint64_t kBitrates[] = {32000, 64000, 128000, 448000, 1, 8000000};

struct Fixture_t
{
    Fixture_t()
    {
        FuzzSupport::Root();
        FpgaMemAdapter::UseStore(&words);
        // No "/dev/mem" and no "/dev/uio4": the capture's thread never runs, its conversion does.
        capture = new AudioSoundInput;
        chain.Subscribe(QW::CFunctor<void(const Vzm::AudioAccessUnit&)>::FromCallable(
            [this](const Vzm::AudioAccessUnit& unit) { Check(unit); }));
    }
    void Check(const Vzm::AudioAccessUnit& unit)
    {
        if (unit.GetCodecInfo().codec == Vzm::AudioCodecInfo_t::CODEC_AAC_ADTS)
        {
            FUZZ_CHECK(unit.GetSize() >= 7);
            const uint8_t* h = unit.GetData();
            FUZZ_CHECK(h[0] == 0xFF && (h[1] & 0xF6) == 0xF0);
            FUZZ_CHECK(((uint32_t(h[3] & 3) << 11) | (uint32_t(h[4]) << 3) | (h[5] >> 5)) == (unit.GetSize() & 0x1FFF));
        }
        if (unit.GetPts().IsValid())
        {
            FUZZ_CHECK(!lastPts.IsValid() || unit.GetPts().GetValue() >= lastPts.GetValue());
            lastPts = unit.GetPts();
        }
    }

    RecordingMemAdapter words;
    AudioSoundInput* capture = nullptr;
    Vzm::AudioEncodeChain chain;
    Vzm::Pcr lastPts;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture_t& fixture = *new Fixture_t;
    if (size < 8)
        return 0;
    Vzm::AudioEncodeChain::Config_t config;
    config.codec = (data[0] & 1) ? Vzm::AudioCodecInfo_t::CODEC_AAC_RAW : Vzm::AudioCodecInfo_t::CODEC_AAC_ADTS;
    if ((data[0] & 6) == 6)
        config.codec = Vzm::AudioCodecInfo_t::CODEC_UNSUPPORTED;
    config.profile = data[1] % 5;
    const uint32_t soundRate = kRates[data[2] % 16];
    config.sampleRate = kRates[data[3] % 16];
    config.bitrate = kBitrates[data[4] % 6];
    const uint32_t samples = 1 + uint32_t(data[5]) * 8;
    const unsigned drainEvery = 1 + data[6] % 8;
    const uint64_t step = uint64_t(data[7]) * 1000;
    data += 8;
    size -= 8;

    fixture.chain.Configure(config);
    fixture.lastPts = Vzm::Pcr();
    uint64_t pts = 0;
    unsigned blocks = 0;
    for (size_t at = 0; at + 8 <= size && blocks < 64; at += size_t(samples) * 8)
    {
        const size_t words = std::min<size_t>(size_t(samples) * 2, (size - at) / 4);
        Vzm::Sound sound(words / 2, {Vzm::SoundInfo_t::CHANNEL_LAYOUT_STEREO, soundRate}, Vzm::Pcr(pts));
        for (size_t i = 0; i < words / 2; ++i)
        {
            int32_t left = 0;
            int32_t right = 0;
            std::memcpy(&left, data + at + 8 * i, 4);
            std::memcpy(&right, data + at + 8 * i + 4, 4);
            sound.GetChannel(0)[i] = left;
            sound.GetChannel(1)[i] = right;
        }
        const Vzm::Sound converted = fixture.capture->ConvertInt32ToFloat(sound);
        if (converted.IsValid())
        {
            for (unsigned long c = 0; c < converted.GetChannelCount(); ++c)
                for (unsigned long i = 0; i < converted.GetSampleCount(); ++i)
                    FUZZ_CHECK(converted.GetFloatChannel(c)[i] >= -1.0f && converted.GetFloatChannel(c)[i] <= 1.0f);
            fixture.chain.PutSound(converted);
        }
        pts += step;
        if (++blocks % drainEvery == 0)
        {
            fixture.chain.Drain();
            fixture.lastPts = Vzm::Pcr();
        }
    }
    fixture.chain.Drain();
    return 0;
}
