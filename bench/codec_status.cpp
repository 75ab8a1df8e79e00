// The JPEG XS services' status polls, which the controllers run every 200 ms for each AV group:
// the register reads of the core and the FPGA, and the translations into the status record.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "FpgaMemAdapter.h"
#include "IpmxDecoder.h"
#include "IpmxEncoder.h"

namespace
{
// Words of the media register area, without the access record of the test store.
class WordStore : public IMemAdapter
{
public:
    using IMemAdapter::Read;
    using IMemAdapter::Write;
    uint32_t Read(uint32_t offset) override { return offset / 4 < m_Words.size() ? m_Words[offset / 4] : 0; }
    void Write(uint32_t offset, uint32_t value) override
    {
        if (offset / 4 < m_Words.size())
        {
            m_Words[offset / 4] = value;
        }
    }
    bool IsValid() const override { return true; }

private:
    std::vector<uint32_t> m_Words = std::vector<uint32_t>(0xA0000 / 4);
};

struct Bench_t
{
    Bench_t()
    {
        // A decoding core: locked, no errors, a 4:2:2 10-bit 2160p60 stream.
        store.Write(0x96000, 3840);
        store.Write(0x96004, 2160);
        store.Write(0x9600c, 9);
        store.Write(0x91830, 0xA0);
        store.Write(0x91834, 60u << 24 | 1);
        store.Write(0x918a4, 100000);
        store.Write(0x918a8, 148500000);
        store.Write(0x91898, 1);
        store.Write(0x91054, 100000);
        store.Write(0x91080, 37125000);
    }
    WordStore store;
    FpgaMemAdapter::CScopedStore scope{store};
    IpmxFpgaHal hal{*FpgaMemAdapter::Instance()};
};

void BM_IpmxEncoderGetStatus(benchmark::State& state)
{
    Bench_t bench;
    IpmxEncoder encoder(bench.hal);
    encoder.SetInputFormat(DISPLAY_TYPE_3840x2160P_6000);
    encoder.SetFormatMode(MODE_AUTO);
    encoder.SetColorMode(VIDEO_COLOR_MODE_FOLLOW);
    encoder.SetInputChromaFormat(VIDEO_CHROMA_YCBCR422);
    for (auto _ : state)
    {
        VideoEncoder::Status_t status;
        encoder.GetStatus(status);
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_IpmxEncoderGetStatus);

void BM_IpmxDecoderGetStatus(benchmark::State& state)
{
    Bench_t bench;
    IpmxDecoder decoder(bench.hal);
    decoder.SetNativeFormat(DISPLAY_TYPE_3840x2160P_6000);
    decoder.SetNativeChromaFormat(VIDEO_CHROMA_YCBCR422);
    decoder.SetNativeColorDepth(VIDEO_COLOR_DEPTH_10);
    decoder.SetFormatMode(MODE_AUTO);
    decoder.SetColorMode(VIDEO_COLOR_MODE_FOLLOW);
    for (auto _ : state)
    {
        VideoDecoder::Status_t status;
        decoder.GetStatus(status);
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_IpmxDecoderGetStatus);
}  // namespace
