// The compressed-audio encode path's three costs: the AAC chain per second of 48 kHz stereo audio
// (for both framings and the converted 96 kHz input), the capture's conversion of one 1024-sample
// block of 32-bit samples into float, and the ring writer per access unit (one slot and three).
// Real-time need: one second of audio in well under one second, a block in well under 21 ms.
#include <benchmark/benchmark.h>

#include "AudioBoard.h"
#include "AudioEncodeChain.h"
#include "AudioFragmentOutput.h"
#include "AudioSoundInput.h"
#include "SoundGenerator.h"

namespace
{
std::vector<Vzm::Sound> Tone(uint32_t rate, size_t blocks)
{
    Vzm::SoundGenerator tone;
    std::vector<Vzm::Sound> sounds;
    for (size_t k = 0; k < blocks; ++k)
    {
        Vzm::Sound sound(1024, {Vzm::SoundInfo_t::CHANNEL_LAYOUT_STEREO, rate}, Vzm::Pcr());
        tone.GenerateSound(sound);
        sound.SetPts(k * 90000);
        sounds.push_back(sound);
    }
    return sounds;
}

// One second of 48 kHz audio (or its 96 kHz equivalent) per iteration, drained.
void BM_ChainPerSecond(benchmark::State& state)
{
    const auto codec = state.range(0) == 4 ? Vzm::AudioCodecInfo_t::CODEC_AAC_RAW : Vzm::AudioCodecInfo_t::CODEC_AAC_ADTS;
    const uint32_t rate = uint32_t(state.range(1));
    const std::vector<Vzm::Sound> second = Tone(rate, (rate + 1023) / 1024);
    Vzm::AudioEncodeChain chain;
    size_t units = 0;
    chain.Subscribe(QW::CFunctor<void(const Vzm::AudioAccessUnit&)>::FromCallable([&](const Vzm::AudioAccessUnit&) { ++units; }));
    chain.Configure({codec, 1, 2, 48000, 128000});
    for (auto _ : state)
    {
        for (const Vzm::Sound& sound : second)
            chain.PutSound(sound);
        chain.Drain();
    }
    state.counters["units"] = benchmark::Counter(double(units), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ChainPerSecond)->Args({2, 48000})->Args({4, 48000})->Args({2, 96000})->Unit(benchmark::kMillisecond);

void BM_CaptureConversionPerBlock(benchmark::State& state)
{
    AudioBoard();
    static AudioSoundInput* capture = new AudioSoundInput;
    Vzm::Sound block(1024, {Vzm::SoundInfo_t::CHANNEL_LAYOUT_STEREO, 48000}, Vzm::Pcr(0));
    for (unsigned long c = 0; c < 2; ++c)
        for (unsigned long i = 0; i < 1024; ++i)
            block.GetChannel(c)[i] = int32_t(i * 2097152);
    for (auto _ : state)
        benchmark::DoNotOptimize(capture->ConvertInt32ToFloat(block));
}
BENCHMARK(BM_CaptureConversionPerBlock)->Unit(benchmark::kMicrosecond);

// A 340-byte unit (one slot, about 128 kbit/s) or a 1017-byte one (three slots, with its ADTS
// header), a capture record queued for each.
void BM_WriterPerUnit(benchmark::State& state)
{
    AudioBoard();
    static AudioFragmentOutput* output = new AudioFragmentOutput;
    output->Start();
    Vzm::AudioCodecInfo_t info;
    info.codec = Vzm::AudioCodecInfo_t::CODEC_AAC_RAW;
    info.sampleRate = 48000;
    const Vzm::AudioAccessUnit unit(Vzm::AccessUnit(QW::CSlice<uint8_t>(size_t(state.range(0))), Vzm::Pcr(0)), info);
    for (auto _ : state)
    {
        output->ReceiveTimestamp(90000, 1, 2, 3);
        output->ReceiveAccessUnit(unit);
    }
}
BENCHMARK(BM_WriterPerUnit)->Arg(340)->Arg(1017)->Unit(benchmark::kMicrosecond);
}  // namespace
