// The compressed-audio decode path's costs: the ring reader's reassembly of one access unit from
// its receive blocks (one block and three), the AAC chain per second of 48 kHz stereo audio, the
// PCM output's conversion of one decoded 1024-sample block into 32-bit integers, and the whole
// output of such a block (conversion, timestamp, the area and its strobe).
// Real-time need: a unit arrives every 21.3 ms and must be taken, decoded and written well within
// that; one second of audio in well under one second.
#include <benchmark/benchmark.h>

#include "AudioBoard.h"
#include "AudioDecodeChain.h"
#include "AudioEncodeChain.h"
#include "AudioFragmentInput.h"
#include "AudioSoundOutput.h"
#include "SoundGenerator.h"
#include "../tests/support/ToneSecond.h"

#include "CFile.h"
#include "CMappedMem.h"

#include <cstring>
#include <vector>

namespace
{
namespace Ring = CompressedAudioRing;

// One second of the test tone as ADTS frames, encoded by our own chain.
std::vector<QW::CSlice<uint8_t>> ToneFrames()
{
    std::vector<QW::CSlice<uint8_t>> frames;
    TestSupport::EncodeToneSecond(Vzm::AudioEncodeChain::AccessUnitFunctor_t::FromCallable(
        [&](const Vzm::AudioAccessUnit& unit)
        { frames.push_back(QW::CSlice<uint8_t>::Copy(unit.GetData(), unit.GetSize())); }));
    return frames;
}

Vzm::Sound DecodedBlock()
{
    Vzm::Sound sound(1024, {Vzm::SoundInfo_t::CHANNEL_LAYOUT_STEREO, 48000}, Vzm::Pcr(0));
    Vzm::SoundGenerator tone;
    tone.GenerateSound(sound);
    return sound;
}

// A unit of `size` bytes (an ADTS header claiming that length) in receive blocks from block 0,
// each block taken once per iteration with its continuity counter in step.
void BM_ReassemblyPerUnit(benchmark::State& state)
{
    AudioBoard();
    static AudioFragmentInput* input = new AudioFragmentInput;
    QW::CFile mem(Ring::MEM_DEV, 1, 0, true);
    QW::CMappedMem ring(mem, Ring::DDR_SIZE, Ring::DDR_BASE);
    if (!ring.IsValid())
    {
        state.SkipWithError("no ring");
        return;
    }
    const size_t size = size_t(state.range(0));
    std::vector<uint8_t> unit(size, 0x5A);
    const uint8_t header[] = {
        0xFF, 0xF1, 0x4C, uint8_t(0x80 | (size >> 11)), uint8_t(size >> 3), uint8_t(((size & 7) << 5) | 0x1F),
        0xFC};
    std::memcpy(unit.data(), header, sizeof header);
    const size_t blocks = (size + Ring::PAYLOAD_MAX - 1) / Ring::PAYLOAD_MAX;
    for (size_t k = 0; k < blocks; ++k)
    {
        uint8_t* block = ring.GetPointer() + k * Ring::BLOCK_SIZE;
        const size_t from = k * Ring::PAYLOAD_MAX;
        std::memcpy(block + Ring::HEADER_SIZE, unit.data() + from,
                    std::min<size_t>(Ring::PAYLOAD_MAX, size - from));
    }
    size_t units = 0;
    const AudioFragmentInput::FragmentFunctor_t count =
        AudioFragmentInput::FragmentFunctor_t::FromCallable([&units](const Vzm::Fragment&) { ++units; });
    input->SubscribeFragment(count);
    static unsigned counter = 0;
    for (auto _ : state)
    {
        for (size_t k = 0; k < blocks; ++k)
        {
            const uint8_t position = blocks == 1 ? 0 : k == 0 ? 1 : k + 1 == blocks ? 3 : 2;
            counter = (counter + 1) % 64;
            ring.GetPointer()[k * Ring::BLOCK_SIZE + Ring::RX_SLICE] = uint8_t(counter << 2 | position);
            input->ReadBlock(unsigned(k));
        }
    }
    input->UnsubscribeFragment(count);
    state.counters["units"] = benchmark::Counter(double(units), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReassemblyPerUnit)->Arg(340)->Arg(1017)->Unit(benchmark::kMicrosecond);

// One second of 48 kHz stereo AAC (47 frames at 128 kbit/s) per iteration, drained.
void BM_DecodePerSecond(benchmark::State& state)
{
    const std::vector<QW::CSlice<uint8_t>> frames = ToneFrames();
    Vzm::AudioDecodeChain chain;
    size_t sounds = 0;
    chain.SubscribeSound(
        Vzm::AudioDecodeChain::SoundFunctor_t::FromCallable([&sounds](const Vzm::Sound&) { ++sounds; }));
    chain.SetCodec(Vzm::AudioCodecInfo_t::CODEC_AAC_ADTS);
    for (auto _ : state)
    {
        uint64_t pts = 0;
        for (const QW::CSlice<uint8_t>& frame : frames)
            chain.PutFragment(Vzm::Fragment(frame, Vzm::Pcr(pts += 90000)));
        chain.Drain();
    }
    state.counters["sounds"] = benchmark::Counter(double(sounds), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DecodePerSecond)->Unit(benchmark::kMillisecond);

void BM_ConversionPerBlock(benchmark::State& state)
{
    AudioBoard();
    static AudioSoundOutput* output = new AudioSoundOutput;
    const Vzm::Sound block = DecodedBlock();
    for (auto _ : state)
        benchmark::DoNotOptimize(output->ConvertFloatToInt32(block));
}
BENCHMARK(BM_ConversionPerBlock)->Unit(benchmark::kMicrosecond);

// A decoded block through the whole output, its unit's timestamp recorded first.
void BM_OutputPerBlock(benchmark::State& state)
{
    AudioBoard();
    static AudioSoundOutput* output = new AudioSoundOutput;
    output->Start();
    const Vzm::Sound block = DecodedBlock();
    for (auto _ : state)
    {
        output->ReceiveTimestamp(0, 1);
        output->ReceiveSound(block);
    }
}
BENCHMARK(BM_OutputPerBlock)->Unit(benchmark::kMicrosecond);
}  // namespace
