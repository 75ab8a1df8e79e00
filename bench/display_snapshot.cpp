// What a picture of the simulated board's display costs: the read IP's latest 1920 x 1080 picture
// read from the board's memory file and converted to RGB, and that RGB coded as a PNG. The
// display does both on its own thread at most four times a second, so together they should stay
// well below 250 ms (goal: under 100 ms, a tenth of a core at most).
#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PngImage.h"
#include "SimFramePixels.h"

namespace
{
constexpr uint32_t WIDTH = 1920;
constexpr uint32_t HEIGHT = 1080;

// A memory file holding eight vertical bars in the format's layout, with the stride the decoder
// gives its pictures.
class BarsInMemory
{
public:
    explicit BarsInMemory(uint32_t format) : m_Fd(::memfd_create("board-memory", MFD_CLOEXEC))
    {
        const bool tenBit = format == 22 || format == 23;
        m_Layout = {format, WIDTH, HEIGHT, 0, 0x1000000, 0x2000000};
        m_Layout.stride = (SimFramePixels::LineBytes(format, WIDTH) + 255) / 256 * 256;
        [[maybe_unused]] const int sized = ::ftruncate(m_Fd, 0x4000000);
        std::vector<uint8_t> luma(m_Layout.stride), chroma(m_Layout.stride);
        for (uint32_t x = 0; x < m_Layout.stride; ++x)
        {
            const uint32_t bar = x * 8 / m_Layout.stride;
            luma[x] = uint8_t(tenBit ? 0x55 * bar : 16 + 27 * bar);
            chroma[x] = uint8_t(tenBit ? 0x33 * bar : 128 + (x % 2 ? 12 : -12) * (int(bar) - 4));
        }
        const uint32_t chromaLines = format == 19 || format == 23 ? HEIGHT / 2 : HEIGHT;
        for (uint32_t y = 0; y < HEIGHT; ++y)
        {
            [[maybe_unused]] ssize_t put =
                ::pwrite(m_Fd, luma.data(), luma.size(), off_t(m_Layout.luma + y * m_Layout.stride));
            if (y < chromaLines)
                put = ::pwrite(m_Fd, chroma.data(), chroma.size(),
                               off_t(m_Layout.chroma + y * m_Layout.stride));
        }
    }
    ~BarsInMemory() { ::close(m_Fd); }

    int Fd() const { return m_Fd; }
    const SimFrameLayout_t& Layout() const { return m_Layout; }

private:
    int m_Fd;
    SimFrameLayout_t m_Layout;
};

void BM_ReadRgb(benchmark::State& state)
{
    const BarsInMemory memory(uint32_t(state.range(0)));
    std::vector<uint8_t> rgb;
    std::string error;
    for (auto _ : state)
    {
        const bool read = SimFramePixels::ReadRgb(memory.Fd(), memory.Layout(), rgb, error);
        benchmark::DoNotOptimize(read);
        benchmark::DoNotOptimize(rgb.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
// 8-bit 4:2:0 (what the H.264 decoder gives) and 10-bit packed 4:2:0 (HEVC Main 10).
BENCHMARK(BM_ReadRgb)->Arg(19)->Arg(23)->Unit(benchmark::kMillisecond);

void BM_EncodePng(benchmark::State& state)
{
    const BarsInMemory memory(19);
    std::vector<uint8_t> rgb;
    std::string error;
    SimFramePixels::ReadRgb(memory.Fd(), memory.Layout(), rgb, error);
    std::string png;
    for (auto _ : state)
    {
        const bool coded = PngImage::EncodeRgb(WIDTH, HEIGHT, rgb, png, error);
        benchmark::DoNotOptimize(coded);
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["png_bytes"] = double(png.size());
}
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond);
}  // namespace
