// The H.264 path between two simulated units on one link (tests/support/VideoLink.h), as a user
// sets it up: the encoder's 1080p60 source is captured, coded, sent as RTP over the veth pair,
// received, decoded and shown on the decoder's display. Needs root and `ip netns`.
//
// BM_VideoLinkFramesShown: the pictures the decoder's display shows per second, from its count of
// pictures shown (goal: the source's 60).
// BM_VideoLinkLatency: from the moment a frame begins at the encoder's source to the moment the
// decoder's display has shown it, by the frame counter in the picture: the source's counter and the
// begin time of each frame are read where the encoder's frame-buffer write IP keeps them (its
// registers and the planes it draws into, in the encoder board's /dev/mem), the counter of each
// picture shown from the display's PNG. The display writes its PNG at most four times a second,
// so a picture is seen as shown when its file is in place (an upper bound by the PNG's making).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestPicture.h"

#include "../tests/support/TempFolder.h"
#include "../tests/support/VideoLink.h"

namespace
{
namespace fs = std::filesystem;

// Two units on one link, the encoder sending H.264, the decoder's display showing it: "" or why not.
std::string StartLink(TestSupport::CVideoLink& link)
{
    std::string why = link.MakeNamespaces();
    if (why.empty())
        why = link.Start();
    if (why.empty())
        why = link.Connect();
    if (why.empty())
        why = link.SwitchTo(TestSupport::kLinkCodecs[0]);
    return why;
}

// The encoder's source frames as the frame-buffer write IP plays them in the board's /dev/mem: the
// counter drawn into the IP's current planes and the time (of day, ns) its frame began.
class CSourceFrames
{
public:
    explicit CSourceFrames(const fs::path& encoderRoot)
        : m_Mem(::open((encoderRoot / "dev/mem").c_str(), O_RDONLY | O_CLOEXEC))
    {
    }
    ~CSourceFrames()
    {
        if (m_Mem >= 0)
            ::close(m_Mem);
    }
    CSourceFrames(const CSourceFrames&) = delete;
    CSourceFrames& operator=(const CSourceFrames&) = delete;

    // The frame now in the IP, when it could be read whole.
    bool Sample(uint32_t& counter, uint64_t& beginNs) const
    {
        beginNs = Begin();
        CTestPicture::Layout_t layout;
        if (!CTestPicture::LayoutOfMemoryFormat(Register(kIpBase + 0x28), layout))
            return false;
        layout.width = Register(kIpBase + 0x10);
        layout.height = Register(kIpBase + 0x18);
        layout.stride = Register(kIpBase + 0x20);
        const uint64_t luma = uint64_t(Register(kIpBase + 0x34)) << 32 | Register(kIpBase + 0x30);
        counter = 0;
        for (int bit = 0; bit < CTestPicture::kCounterBits; ++bit)
            counter =
                counter << 1 |
                (White(layout, luma, CTestPicture::CellCentre(layout.width, layout.height, bit)) ? 1u : 0u);
        return beginNs != 0 && Begin() == beginNs;
    }

private:
    static constexpr uint64_t kWindow = 0x80000000;
    static constexpr uint32_t kIpBase = 0x98000;
    static constexpr uint32_t kFrameBegin = 0x98188;  // ns, then s

    uint32_t Register(uint32_t offset) const
    {
        uint32_t word = 0;
        return ::pread(m_Mem, &word, sizeof word, off_t(kWindow + offset)) == sizeof word ? word : 0;
    }
    uint64_t Begin() const
    {
        return uint64_t(Register(kFrameBegin + 4)) * 1000000000ull + Register(kFrameBegin);
    }
    // Whether the luma sample at the point is above mid-grey.
    bool White(const CTestPicture::Layout_t& layout, uint64_t plane, CTestPicture::Point_t at) const
    {
        const uint64_t line = plane + uint64_t(at.y) * layout.stride;
        if (!layout.tenBit)
        {
            uint8_t sample = 0;
            return ::pread(m_Mem, &sample, 1, off_t(line + at.x)) == 1 && sample >= 128;
        }
        uint32_t word = 0;
        return ::pread(m_Mem, &word, sizeof word, off_t(line + at.x / 3 * 4)) == sizeof word &&
               (word >> (at.x % 3 * 10) & 0x3ff) >= 512;
    }

    int m_Mem;
};

// The counter of the picture in the display's PNG (copied into `scratch` first), as ffmpeg decodes it.
bool ShownCounter(const fs::path& decoderRoot, const fs::path& scratch, uint32_t& counter)
{
    const fs::path png = scratch / "shown.png";
    const fs::path rgb = scratch / "shown.rgb";
    std::error_code ec;
    fs::copy_file(decoderRoot / "var/lib/korvalen-sim/display/latest.png", png,
                  fs::copy_options::overwrite_existing, ec);
    if (ec || TestSupport::RunCommand({"ffmpeg", "-v", "error", "-y", "-i", png.string(), "-f", "rawvideo",
                                       "-pix_fmt", "rgb24", rgb.string()},
                                      scratch)
                      .status != 0)
        return false;
    const std::string pixels = TestSupport::ReadWhole(rgb);
    if (pixels.size() != size_t(1920) * 1080 * 3)
        return false;
    counter =
        CTestPicture::ReadCounter(reinterpret_cast<const uint8_t*>(pixels.data()), 1920, 1080, 1920 * 3);
    return true;
}

// The board clock: the time of day.
uint64_t NowNs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count());
}
}  // namespace

static void BM_VideoLinkFramesShown(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        TestSupport::CTempFolder folder("korvalen-bench-link");
        TestSupport::CVideoLink link(folder.Path(), TestSupport::CVideoLink::ThisBuild(),
                                     "bench" + std::to_string(::getpid()));
        const std::string why = StartLink(link);
        if (!why.empty())
        {
            state.SkipWithError(why.c_str());
            break;
        }
        // From one change of the count to the one after ten seconds.
        const auto [start, first] = link.NextCount();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const auto [end, last] = link.NextCount();
        state.ResumeTiming();
        if (first < 0 || last < 0)
        {
            state.SkipWithError("the display stopped showing pictures");
            break;
        }
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        state.counters["frames_per_second"] = double(last - first) / seconds;
    }
}
BENCHMARK(BM_VideoLinkFramesShown)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

static void BM_VideoLinkLatency(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        TestSupport::CTempFolder folder("korvalen-bench-latency");
        TestSupport::CVideoLink link(folder.Path(), TestSupport::CVideoLink::ThisBuild(),
                                     "lat" + std::to_string(::getpid()));
        const std::string why = StartLink(link);
        if (!why.empty())
        {
            state.SkipWithError(why.c_str());
            break;
        }
        // Every source frame's begin time by its counter, looked at each millisecond.
        const CSourceFrames source(link.Encoder().Root());
        std::mutex mutex;
        std::map<uint32_t, uint64_t> begins;
        std::atomic<bool> watching{true};
        std::thread watch(
            [&]
            {
                while (watching)
                {
                    uint32_t counter = 0;
                    uint64_t beginNs = 0;
                    if (source.Sample(counter, beginNs))
                    {
                        const std::lock_guard<std::mutex> hold(mutex);
                        begins.emplace(counter, beginNs);
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        std::vector<double> latencies;
        for (int shown = 0; shown < 20; ++shown)
        {
            if (link.NextCount().second < 0)
                break;
            const uint64_t seenNs = NowNs();
            uint32_t counter = 0;
            if (!ShownCounter(link.Decoder().Root(), folder.Path(), counter))
                continue;
            const std::lock_guard<std::mutex> hold(mutex);
            const auto found = begins.find(counter);
            if (found != begins.end() && found->second < seenNs)
                latencies.push_back(double(seenNs - found->second) / 1e6);
        }
        watching = false;
        watch.join();
        state.ResumeTiming();
        if (latencies.size() < 5)
        {
            state.SkipWithError("too few pictures shown whose source frame was seen");
            break;
        }
        std::sort(latencies.begin(), latencies.end());
        double sum = 0;
        for (const double ms : latencies)
            sum += ms;
        state.SetIterationTime(sum / double(latencies.size()) / 1000.0);
        state.counters["latency_ms_min"] = latencies.front();
        state.counters["latency_ms_median"] = latencies[latencies.size() / 2];
        state.counters["latency_ms_max"] = latencies.back();
        state.counters["pictures"] = double(latencies.size());
    }
}
BENCHMARK(BM_VideoLinkLatency)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
