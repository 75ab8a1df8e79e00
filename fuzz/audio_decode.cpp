// What a decoder receives as compressed audio, decoded: ADTS frames of any header and body as the
// network delivers them (cut, joined, damaged, of any rate and channel configuration) through
// Vzm::AudioDecodeChain, its sounds written out by AudioSoundOutput into the PCM area.
//
// Input: steps of a kind byte and its bytes. Kind 0: a fragment, two bytes of length (big-endian)
// and that many bytes; 1: a drain; 2: the codec becomes the next byte's (2 decodes). Promises
// checked: every sound carries the PTS of the fragment it was decoded from, two channels of at
// most 2048 samples at a rate; a rate is told before its sounds and the output's send-done flag
// is set by every sound.

#include "AudioSoundOutput.h"
#include "FpgaMemAdapter.h"
#include "FuzzSupport.h"
#include "RecordingMemAdapter.h"

#include "AudioDecodeChain.h"

extern "C"
{
#include <libavutil/log.h>
}

namespace
{
struct Fixture_t
{
    Fixture_t()
    {
        FUZZ_CHECK(FuzzSupport::PutBoardMemory(AudioSoundOutput::AUDIO_PCM_DDR_BASE +
                                               AudioSoundOutput::AUDIO_PCM_DDR_SIZE));
        FpgaMemAdapter::UseStore(&words);
        av_log_set_level(AV_LOG_QUIET);
        output = new AudioSoundOutput;
        output->Start();
        chain.SubscribeInfo(QW::CFunctor<void(const Vzm::AudioCodecInfo_t&)>::FromCallable(
            [this](const Vzm::AudioCodecInfo_t& info) { rate = info.sampleRate; }));
        chain.SubscribeSound(QW::CFunctor<void(const Vzm::Sound&)>::FromCallable(
            [this](const Vzm::Sound& sound)
            {
                FUZZ_CHECK(sound.IsValid());
                FUZZ_CHECK(sound.GetChannelCount() == 2);
                FUZZ_CHECK(sound.GetSampleCount() > 0 && sound.GetSampleCount() <= 2048);
                FUZZ_CHECK(sound.GetSampleFrequency() != 0 && sound.GetSampleFrequency() == rate);
                FUZZ_CHECK(sound.GetPts().IsValid() && sound.GetPts().GetValue() == pts);
                output->SetSendDoneFlag(false);
                output->ReceiveSound(sound);
                FUZZ_CHECK(output->GetSendDoneFlag());
            }));
    }

    RecordingMemAdapter words;
    AudioSoundOutput* output = nullptr;
    Vzm::AudioDecodeChain chain;
    uint32_t rate = 0;
    uint64_t pts = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture_t& fixture = *new Fixture_t;
    fixture.chain.SetCodec(Vzm::AudioCodecInfo_t::CODEC_AAC_ADTS);
    size_t at = 0;
    while (at < size)
    {
        const uint8_t kind = data[at++] % 3;
        if (kind == 0)
        {
            if (at + 2 > size)
                break;
            const size_t length = std::min<size_t>(size_t(data[at]) << 8 | data[at + 1], size - at - 2);
            at += 2;
            fixture.pts += 90000;
            fixture.chain.PutFragment(
                Vzm::Fragment(QW::CSlice<uint8_t>::Copy(data + at, length), Vzm::Pcr(fixture.pts)));
            at += length;
        }
        else if (kind == 1)
        {
            fixture.chain.Drain();  // what it hands out carries the last fragment's PTS
        }
        else if (at < size)
        {
            fixture.chain.SetCodec(Vzm::AudioCodecInfo_t::Codec_e(data[at++]));
        }
    }
    fixture.chain.Drain();
    fixture.words.ClearRecord();
    return 0;
}
