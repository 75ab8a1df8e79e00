// The simulated board's transmit side: RTP packets per second of the packetiser, and of the ring's
// cutting and packing together, over a 1080p60 H.264 and HEVC picture's worth of NAL units (an
// intra slice of 120 kB and P slices of 30 kB, as a 10 Mb/s stream carries them). A 1080p60
// stream of 10 Mb/s makes about 860 packets a second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "CodedStreamSplitter.h"
#include "RtpPacketiser.h"

namespace
{
using Codec_e = CRtpPacketiser::Codec_e;

std::vector<uint8_t> Slice(Codec_e codec, size_t length)
{
    std::vector<uint8_t> nal(length);
    for (size_t i = 0; i < length; ++i)
        nal[i] = uint8_t(0x10 + i % 0xE0);
    nal[0] = codec == Codec_e::H264 ? 0x65 : 0x26;
    if (codec == Codec_e::Hevc)
        nal[1] = 0x01;
    return nal;
}

void Packetise(benchmark::State& state)
{
    const Codec_e codec = state.range(0) == 0 ? Codec_e::H264 : Codec_e::Hevc;
    const std::vector<uint8_t> nal = Slice(codec, size_t(state.range(1)));
    CRtpPacketiser packetiser(codec, 96, 0x12345678, 0);
    size_t bytes = 0;
    const CRtpPacketiser::Sink_t sink = [&](const uint8_t*, size_t length) { bytes += length; };
    for (auto _ : state)
    {
        packetiser.Put(nal.data(), nal.size(), 0, true, sink);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["packets/s"] =
        benchmark::Counter(double(packetiser.Packets()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(nal.size()));
}
BENCHMARK(Packetise)->ArgsProduct({{0, 1}, {30000, 120000}});

// A ring's worth of units as the encoder leaves them: marker, slice, filler, each padded to a block.
void CutAndPacketise(benchmark::State& state)
{
    const Codec_e codec = state.range(0) == 0 ? Codec_e::H264 : Codec_e::Hevc;
    std::vector<uint8_t> ring;
    const auto close = [&]
    {
        ring.insert(ring.end(), 6, 0);
        ring.resize((ring.size() + 511) / 512 * 512, 0);
    };
    for (int frame = 0; frame < 60; ++frame)
    {
        ring.insert(ring.end(), {0, 0, 1, 0x0C, 0xAB, 0xCD, 0xEF, 0x80});
        ring.resize(ring.size() + 24, 0x11);
        close();
        const std::vector<uint8_t> slice = Slice(codec, frame % 30 == 0 ? 120000 : 30000);
        ring.insert(ring.end(), {0, 0, 1});
        ring.insert(ring.end(), slice.begin(), slice.end());
        close();
        if (codec == Codec_e::H264)
            ring.insert(ring.end(), {0, 0, 1, 0x0C, 0xEE, 0xEE, 0x80});
        else
            ring.insert(ring.end(), {0, 0, 1, 0x4C, 0x01, 0xEE, 0x80});
        close();
    }
    CCodedStreamSplitter splitter(codec);
    CRtpPacketiser packetiser(codec, 96, 0x12345678, 0);
    size_t bytes = 0;
    const CRtpPacketiser::Sink_t send = [&](const uint8_t*, size_t length) { bytes += length; };
    const CCodedStreamSplitter::Sink_t sink =
        [&](const uint8_t* nal, size_t length, uint32_t stamp, bool last)
    { packetiser.Put(nal, length, stamp, last, send); };
    for (auto _ : state)
    {
        // The model reads what a millisecond's step finds: a few blocks at a time.
        for (size_t at = 0; at < ring.size(); at += 4096)
            splitter.Put(ring.data() + at, std::min<size_t>(4096, ring.size() - at), 0, sink);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["packets/s"] =
        benchmark::Counter(double(packetiser.Packets()), benchmark::Counter::kIsRate);
    state.counters["frames/s"] =
        benchmark::Counter(double(splitter.AccessUnits()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ring.size()));
}
BENCHMARK(CutAndPacketise)->Arg(0)->Arg(1);
}  // namespace
