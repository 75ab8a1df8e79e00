// The preview capture's split of the FPGA's packed picture into planes, which the preview thread
// runs for every preview picture of format 3 (4:2:2) or 6 (4:4:4): one pass over a 1920 x 1080
// capture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "PreviewCapturer.h"

namespace
{
Vzm::Picture Capture(int32_t format, unsigned width, unsigned height)
{
    auto info = std::make_shared<Vzm::PictureInfo_t>();
    info->width = width;
    info->height = height;
    info->pixelFormat.format = static_cast<Vzm::PictureInfo_t::PixelFormat_e>(format);
    const uint32_t stride = PreviewCapturer::GetStride(width);
    QW::CSlice<uint8_t> planes[3] = {QW::CSlice<uint8_t>(size_t{stride} * height), {}, {}};
    for (size_t i = 0; i < planes[0].Length(); ++i)
    {
        planes[0][i] = static_cast<uint8_t>(i * 7);
    }
    const uint32_t lineSizes[3] = {stride, 0, 0};
    return Vzm::Picture(info, Vzm::Pcr(), planes, lineSizes);
}

void BM_GetTranslatePicture(benchmark::State& state)
{
    const Vzm::Picture capture = Capture(static_cast<int32_t>(state.range(0)), 1920, 1080);
    Vzm::Picture out;
    for (auto _ : state)
    {
        const bool translated = PreviewCapturer::GetTranslatePicture(capture, out);
        benchmark::DoNotOptimize(translated);
        benchmark::DoNotOptimize(out.GetChannel(0).Data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1920 * 1080 * 2);
}
BENCHMARK(BM_GetTranslatePicture)->Arg(3)->Arg(6)->Arg(14)->Unit(benchmark::kMillisecond);
}  // namespace
