// The decoder's receive path: our H.264/HEVC defragmenter and data extractor beside libavcodec's
// parser (av_parser_parse2) on the same 1080p60 streams that Debian's ffmpeg makes, both fed in
// the receive ring's 1008-byte fragments (bytes per second; "ratio" is our speed over
// libavcodec's, the goal at least 1.0), and the ring reader's blocks per second.
#include <benchmark/benchmark.h>

// The libavcodec headers do not declare C linkage themselves, so without this the linker would
// look for C++ names.
extern "C"
{
#include <libavcodec/avcodec.h>
}

#include "Clock.h"
#include "FpgaMemAdapter.h"
#include "VcuDecoderInput.h"
#include "VideoDataExtractor.h"
#include "VideoDefragmenter.h"
#include "WordWindow.h"

#include <log4cpp/Category.hh>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
// In BM_RingBlocks these bytes follow a 16-byte header, 1024 together.
constexpr size_t FRAGMENT = 1008;

// A 1080p60 stream with B frames, made once per run.
const std::string& Stream(bool hevc)
{
    // The library may call a benchmark function several times to settle its iteration count, and
    // three benchmarks share the streams, so each is encoded once. References into a std::map stay
    // valid when the other codec is added.
    static std::map<bool, std::string> streams;
    auto found = streams.find(hevc);
    if (found != streams.end())
        return found->second;
    // The process id keeps two runs at the same time from writing the same file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("korvalen-bench-" + std::to_string(::getpid()) + (hevc ? ".hevc" : ".h264"));
    const std::string command =
        std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=60 -frames:v 120 -pix_fmt yuv420p ") +
        (hevc ? "-c:v libx265 -preset ultrafast -x265-params log-level=error:bframes=3 -f hevc "
              : "-c:v libx264 -preset veryfast -bf 3 -f h264 ") +
        file.string();
    if (std::system(command.c_str()) != 0)
        std::abort();
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::filesystem::remove(file);
    return streams[hevc] = bytes.str();
}

// Runs a stream through a fresh defragmenter and extractor and returns the number of pictures.
// Fragments go into the defragmenter, its access units into the extractor, and the extractor's
// units into the counting lambda. Nothing carries over between calls, so each one does the same
// work.
size_t ParseOurs(const std::string& stream, bool hevc)
{
    std::unique_ptr<Vzm::VideoDefragmenter> defragmenter;
    std::unique_ptr<Vzm::VideoDataExtractor> extractor;
    if (hevc)
    {
        defragmenter = std::make_unique<Vzm::HevcDefragmenter>();
        extractor = std::make_unique<Vzm::HevcDataExtractor>();
    }
    else
    {
        defragmenter = std::make_unique<Vzm::AvcDefragmenter>();
        extractor = std::make_unique<Vzm::AvcDataExtractor>();
    }
    size_t units = 0;
    defragmenter->SubscribeAccessUnit(QW::CFunctor<void(const Vzm::AccessUnit&)>(
        extractor.get(), &Vzm::VideoDataExtractor::PutAccessUnit));
    // Adds one only for a unit with a non-zero frame type, the counterpart of the pict_type test
    // in ParseLibavcodec. The two counts are comparable only while both tests stay alike.
    extractor->SubscribeAccessUnit(QW::CFunctor<void(const Vzm::VideoAccessUnit&)>::FromCallable(
        [&](const Vzm::VideoAccessUnit& unit) { units += unit.GetFrameType() != 0; }));
    auto* data = reinterpret_cast<uint8_t*>(const_cast<char*>(stream.data()));
    // The last fragment may be short: 2500 bytes go in as 1008, 1008 and 484. The byte offset
    // serves as the Pcr, so it rises with each fragment.
    for (size_t at = 0; at < stream.size(); at += FRAGMENT)
        defragmenter->PutFragment(
            Vzm::Fragment(QW::CSlice<uint8_t>(data + at, std::min(FRAGMENT, stream.size() - at)), Vzm::Pcr(at)));
    // No further unit follows to mark the end of the last one, so it has to be flushed before the
    // count is returned.
    defragmenter->Flush();
    return units;
}

size_t ParseLibavcodec(const std::string& stream, bool hevc)
{
    const AVCodecID id = hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    AVCodecParserContext* parser = av_parser_init(id);
    AVCodecContext* context = avcodec_alloc_context3(avcodec_find_decoder(id));
    size_t units = 0;
    // The parser reads past its input: each fragment goes through a padded copy.
    uint8_t padded[FRAGMENT + AV_INPUT_BUFFER_PADDING_SIZE] = {};
    // The fragments, then an empty one that flushes the last unit.
    for (size_t at = 0; at < stream.size() + FRAGMENT; at += FRAGMENT)
    {
        const size_t length = at < stream.size() ? std::min(FRAGMENT, stream.size() - at) : 0;
        std::memcpy(padded, stream.data() + at, length);
        const uint8_t* in = padded;
        int left = int(length);
        // The parser may stop inside a fragment when a unit is complete, so the rest is fed again.
        // The body has to run once even with nothing left, or the empty fragment would never reach
        // the parser.
        do
        {
            uint8_t* out = nullptr;
            int outSize = 0;
            const int used = av_parser_parse2(parser, context, &out, &outSize, in, left, AV_NOPTS_VALUE,
                                              AV_NOPTS_VALUE, 0);
            in += used;
            left -= used;
            units += outSize > 0 && parser->pict_type != 0;
        } while (left > 0);
        if (length == 0)
            break;
    }
    av_parser_close(parser);
    avcodec_free_context(&context);
    return units;
}

// Keeps log output out of the measured time.
void Quiet()
{
    log4cpp::Category::getRoot().setPriority(log4cpp::Priority::ERROR);
    av_log_set_level(AV_LOG_QUIET);
}

void BM_OursParse(benchmark::State& state)
{
    Quiet();
    const bool hevc = state.range(0);
    const std::string& stream = Stream(hevc);
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseOurs(stream, hevc));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
    state.SetLabel(hevc ? "hevc" : "h264");
}
BENCHMARK(BM_OursParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LibavcodecParse(benchmark::State& state)
{
    Quiet();
    const bool hevc = state.range(0);
    const std::string& stream = Stream(hevc);
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseLibavcodec(stream, hevc));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
    state.SetLabel(hevc ? "hevc" : "h264");
}
BENCHMARK(BM_LibavcodecParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Both on the same stream in each iteration: our speed over libavcodec's, and that both found as
// many pictures.
void BM_ParseRatio(benchmark::State& state)
{
    Quiet();
    const bool hevc = state.range(0);
    const std::string& stream = Stream(hevc);
    double ours = 0;
    double theirs = 0;
    for (auto _ : state)
    {
        // Taking both times in each iteration lets a change in the machine's speed affect both
        // sides.
        const auto t0 = std::chrono::steady_clock::now();
        const size_t a = ParseOurs(stream, hevc);
        const auto t1 = std::chrono::steady_clock::now();
        const size_t b = ParseLibavcodec(stream, hevc);
        const auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
        state.counters["ours_pictures"] = double(a);
        state.counters["libavcodec_pictures"] = double(b);
    }
    // Both sides parse the same bytes, so the speed ratio is the inverse of the time ratio: 10 ms
    // for ours and 15 ms for theirs give 1.5.
    state.counters["ratio"] = ours > 0 ? theirs / ours : 0;
    state.counters["ours_MBps"] = ours > 0 ? double(stream.size()) * double(state.iterations()) / ours / 1e6 : 0;
    state.counters["libavcodec_MBps"] =
        theirs > 0 ? double(stream.size()) * double(state.iterations()) / theirs / 1e6 : 0;
    state.SetLabel(hevc ? "hevc" : "h264");
}
BENCHMARK(BM_ParseRatio)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The reader taking full blocks of a stream, NAL units reassembled, with its parking read thread
// on the manual clock.
void BM_RingBlocks(benchmark::State& state)
{
    Quiet();
    // Has to be in place before the input below is created, as its read thread waits on this
    // clock. The store and the ring route also have to outlive the input, which the inner block
    // ensures.
    QW::Clock::CManualScope clock;
    CWords words;
    FpgaMemAdapter::CScopedStore store(words);
    std::vector<uint8_t> ring(VcuRingMemory::DDR_SIZE);
    VcuRingMemory::CScopedMemory route(ring.data());
    const std::string& stream = Stream(false);
    const uint32_t blocks = 4096;
    for (uint32_t i = 0; i < blocks; ++i)
    {
        uint8_t* block = ring.data() + size_t(i) * VcuDecoderInput::RBUF_BLK_SIZE;
        // Bytes 12 and 13 hold the length 1008 as 63 and 0. The last byte has a six-bit sequence
        // number above two position bits: 1 opens a group of four blocks, 2 continues it and 3
        // closes it. Block 0 gives 5 and block 3 gives 19. As 4096 is a multiple of 64 and of 4,
        // block 4095 leads on to block 0 without a break when the next iteration starts over.
        const uint8_t header[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1008 >> 4, (1008 & 15) << 4, 96,
                                    uint8_t(((i + 1) % 64) << 2 | (i % 4 == 3 ? 3 : i % 4 == 0 ? 1 : 2))};
        std::memcpy(block, header, 16);
        // The modulus keeps the start at least 1008 bytes before the end, so the copy stays inside
        // the stream. The stream must be longer than 1008 bytes.
        std::memcpy(block + 16, stream.data() + (size_t(i) * 1008) % (stream.size() - 1008), 1008);
    }
    size_t bytes = 0;
    {
        VcuDecoderInput input;
        // Waits until the read thread is parked, so that the blocks are read by the direct
        // ReadBlock calls below.
        QW::Clock::WaitForTimedWaiters(1);
        input.SubscribeFragment(VcuDecoderInput::FragmentFunctor_t::FromCallable(
            [&](const Vzm::Fragment& f) { bytes += f.GetSize(); }));
        input.Start();
        for (auto _ : state)
            for (uint32_t i = 0; i < blocks; ++i)
                input.ReadBlock(i);
        // The read thread is parked in a pause that the manual clock would never end.
        QW::Clock::AdvanceMs(20);
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(int64_t(state.iterations()) * blocks);
}
BENCHMARK(BM_RingBlocks)->Unit(benchmark::kMicrosecond);
}  // namespace
