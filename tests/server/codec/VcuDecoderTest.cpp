/*
 * Runs the decoder engine on streams that ffmpeg encodes on the spot, and compares pictures,
 * metadata and log lines with what ffprobe reports or with fixed expectations. A stream is cut
 * into access units, each is queued with PutAu, and the results come back through the
 * subscriptions of a receiver, which must outlive the engine. An empty unit ends the stream, and
 * the tests wait for the flush to be logged before they look at the final result. Timing tests
 * hold a manual clock; others call the engine's static callbacks directly.
 */
#include "AlBufPool.h"
#include "VcuAvcHevcDecoders.h"
#include "VcuDecoder.h"
#include "VcuPictureInfo_t.h"

#include "../../support/CommandRun.h"
#include "../../support/ManualClockRun.h"
#include "../../support/TempFolder.h"
#include "../LogCapture.h"

#include "Clock.h"
#include "Path.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Info = Vzm::VideoCodecInfo_t;
using Pixel = Vzm::PictureInfo_t;

// A stream that Debian's ffmpeg makes, cut into access units at its access-unit delimiters, and
// what ffprobe says of it.
struct Stream_t
{
    std::vector<std::string> units;
    unsigned width = 0;
    unsigned height = 0;
    unsigned frames = 0;

    std::string Whole() const
    {
        std::string whole;
        for (const std::string& unit : units)
            whole += unit;
        return whole;
    }
};

// The index points at the first byte after the start code. HEVC keeps the type in the six bits
// above the lowest one, so 0x46 gives 35; H.264 keeps it in the low five bits, so 0x09 gives 9.
bool IsDelimiter(const std::string& bytes, size_t nal, bool hevc)
{
    const uint8_t head = uint8_t(bytes[nal]);
    return hevc ? ((head >> 1) & 0x3F) == 35 : (head & 0x1F) == 9;
}

std::vector<std::string> SplitAccessUnits(const std::string& bytes, bool hevc)
{
    std::vector<size_t> starts;
    // The bound leaves room for the header byte after a three-byte start code. Written as i + 3 <
    // size, it also holds for inputs shorter than that, where a subtraction would wrap round.
    for (size_t i = 0; i + 3 < bytes.size(); ++i)
    {
        if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1 || !IsDelimiter(bytes, i + 3, hevc))
            continue;
        // A four-byte start code is matched at its second zero, so the cut moves back by one. With
        // 00 00 00 01 at offset 100 the match is at 101 and the unit begins at 100; otherwise that
        // zero would end up in the unit before.
        starts.push_back(i > 0 && bytes[i - 1] == 0 ? i - 1 : i);
    }
    std::vector<std::string> units;
    // Each unit runs to the next cut and the last one to the end of the data. Bytes before the
    // first delimiter belong to no unit, and a stream without delimiters gives none.
    for (size_t k = 0; k < starts.size(); ++k)
        units.push_back(
            bytes.substr(starts[k], (k + 1 < starts.size() ? starts[k + 1] : bytes.size()) - starts[k]));
    return units;
}

// The file name depends only on the codec, so a second call overwrites the first file. That does
// no harm, because the stream has been read into memory by the time it is returned.
Stream_t MakeStream(const std::filesystem::path& scratch, bool hevc, const std::string& size, unsigned frames,
                    const std::string& x265Params = "")
{
    const std::filesystem::path file = scratch / (hevc ? "stream.hevc" : "stream.h264");
    std::vector<std::string> command = {"ffmpeg",    "-v",
                                        "error",     "-y",
                                        "-f",        "lavfi",
                                        "-i",        "testsrc=size=" + size + ":rate=60",
                                        "-frames:v", std::to_string(frames)};
    // Both encoders are told to write access-unit delimiters, because the split looks for nothing
    // else. Extra x265 parameters are appended as they are and so must begin with a colon.
    if (hevc)
        command.insert(command.end(), {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params",
                                       "aud=1:log-level=error" + x265Params});
    else
        command.insert(command.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-x264-params", "aud=1"});
    command.push_back(file.string());
    const auto made = TestSupport::RunCommand(command, scratch);
    // The ASSERT macros need a function that returns void, so a failed command is only recorded
    // here. The callers check the frame or unit count before they rely on the stream.
    EXPECT_EQ(made.status, 0) << made.err;
    Stream_t stream;
    std::ifstream in(file, std::ios::binary);
    stream.units = SplitAccessUnits(std::string(std::istreambuf_iterator<char>(in), {}), hevc);
    const auto probed = TestSupport::RunCommand(
        {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
         "stream=width,height,nb_read_frames", "-of", "csv=p=0", file.string()},
        scratch);
    EXPECT_EQ(probed.status, 0) << probed.err;
    char comma = 0;
    // The line reads like "320,240,30", and the char swallows each comma. If ffprobe prints
    // nothing, the numbers stay 0 and the callers' checks fail.
    std::istringstream(probed.out) >> stream.width >> comma >> stream.height >> comma >> stream.frames;
    return stream;
}

// Copies the bytes into a slice of its own, so the unit does not depend on the string. An empty
// string gives a unit of no bytes, which the engine takes as the end of the stream.
Vzm::VideoAccessUnit Unit(const std::string& bytes, uint64_t pts90k = 0)
{
    QW::CSlice<uint8_t> data(bytes.size());
    std::memcpy(data.Data(), bytes.data(), bytes.size());
    return Vzm::VideoAccessUnit(Vzm::AccessUnit(data, Vzm::Pcr(pts90k)), Info());
}

// The rate is fixed at 60/1, which is what turns a caching time into a number of frames: 1000 ms
// make 60. Width and height of 0 leave the size open.
VcuDecodeConfig_t Config(uint8_t splitAu, int32_t latencyMode, int32_t cachingMs, unsigned width = 0,
                         unsigned height = 0, Pixel::PixelFormat_e format = Pixel::PIXEL_FORMAT_NV12)
{
    VcuDecodeConfig_t config;
    config.splitAu = splitAu;
    config.latencyMode = latencyMode;
    config.srcQueueCachingMs = cachingMs;
    config.codecInfo.width = width;
    config.codecInfo.height = height;
    config.codecInfo.frameRateNum = 60;
    config.codecInfo.frameRateDen = 1;
    config.codecInfo.pixelFormat.format = format;
    config.codecInfo.scanType = Pixel::SCAN_TYPE_PROGRESSIVE;
    return config;
}

// What an engine's subscribers get; a picture is described and let go at once, so its display
// buffer goes back to the decoder.
class CReceiver
{
public:
    struct Seen_t
    {
        uint64_t width, height;
        Pixel::PixelFormat_t format;
        uint32_t num, den;
    };

    void OnPicture(const Vzm::Picture& picture)
    {
        // Only pictures that carry the VCU's own description are recorded; one of another type
        // would be missing from the count and fail the test.
        const auto info = std::dynamic_pointer_cast<const VcuPictureInfo_t>(picture.GetInfo());
        std::lock_guard lock(m_Mutex);
        if (info)
            m_Pictures.push_back(
                {info->width, info->height, info->pixelFormat, info->frameRateNum, info->frameRateDen});
    }
    void OnIgnore(unsigned count)
    {
        std::lock_guard lock(m_Mutex);
        m_Ignores.push_back(count);
    }
    void OnHdr(const Hdr10Meta_t& meta)
    {
        std::lock_guard lock(m_Mutex);
        m_Hdr.push_back(meta);
    }

    // The engine gets pointers to this object, so a receiver is declared before its engine and is
    // destroyed after it.
    void Attach(VcuDecoder& engine)
    {
        engine.Subscribe(VcuDecoder::PictureFunctor_t(this, &CReceiver::OnPicture));
        engine.SubscribeIgnoreFrame(VcuDecoder::IgnoreFrameFunctor_t(this, &CReceiver::OnIgnore));
        engine.SubscribeHdr10Meta(VcuDecoder::Hdr10MetaFunctor_t(this, &CReceiver::OnHdr));
    }

    size_t Pictures()
    {
        // Tests also ask for the count while the engine is still decoding, hence the lock.
        std::lock_guard lock(m_Mutex);
        return m_Pictures.size();
    }

    std::mutex m_Mutex;
    std::vector<Seen_t> m_Pictures;
    std::vector<unsigned> m_Ignores;
    std::vector<Hdr10Meta_t> m_Hdr;
};

class VcuDecoderTest : public ::testing::Test
{
protected:
    // An empty unit ends the stream: the decoder is flushed, and the drain that follows returns at
    // once, also on the manual clock. (A drain alone lets go of what is still queued: it is the
    // tear-down's.)
    void EndStream(VcuDecoder& engine, const LogCapture& log)
    {
        engine.PutAu(Unit(""));
        // The flush is awaited before Drain, since draining earlier would throw away units that
        // are still queued. The log is a parameter because the HEVC decoder writes to another
        // category than m_Log listens to.
        EXPECT_TRUE(log.WaitForLine("INFO End of stream. Flush done"));
        engine.Drain();
    }
    void EndStream(VcuDecoder& engine) { EndStream(engine, m_Log); }

    static void SetUpTestSuite()
    {
        s_Scratch = new TestSupport::CTempFolder();
        // Encoding runs external programs, so the stream is made once and shared. Tests only read
        // it.
        s_Avc = new Stream_t(MakeStream(s_Scratch->Path(), false, "320x240", 30));
    }
    static void TearDownTestSuite()
    {
        delete s_Avc;
        delete s_Scratch;
    }

    void SetUp() override
    {
        std::filesystem::create_directories(m_Root("/dev"));
        // An empty file under the redirected root stands in for the device node. The engine makes
        // no decoder when it is missing, which one test uses.
        std::ofstream(m_Root(VcuDecoder::VCU_DEC_DEVICE));
        ASSERT_EQ(s_Avc->frames, 30u);
        // One unit per frame is what the tests build on when they compare the number of pictures
        // with that of frames. A failed assertion here keeps the test body from running.
        ASSERT_EQ(s_Avc->units.size(), 30u);
    }

    // Looks for a part of a line in what has been logged so far and does not wait. For a line from
    // another thread, call it only after something has shown that the line must be there already.
    static bool Logged(const LogCapture& log, const std::string& part)
    {
        for (const std::string& line : log.Lines())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    // Settings for a direct call of the resolution callback, with 8-bit 4:2:0 video, so a frame
    // takes one and a half bytes per pixel.
    static AL_TStreamSettings Settings(int width, int height)
    {
        AL_TStreamSettings settings;
        settings.tDim = {width, height};
        settings.eChroma = CHROMA_4_2_0;
        settings.iBitDepth = 8;
        return settings;
    }

    static TestSupport::CTempFolder* s_Scratch;
    static Stream_t* s_Avc;
    QW::Path::CScopedRoot m_Root;
    LogCapture m_Log{"kvz.vcuavcdecoder"};
};

TestSupport::CTempFolder* VcuDecoderTest::s_Scratch = nullptr;
Stream_t* VcuDecoderTest::s_Avc = nullptr;

TEST_F(VcuDecoderTest, WithoutPacingEveryPacketIsPushedAsSoonAsItIsTaken)
{
    struct Case_t
    {
        const char* name;
        uint8_t splitAu;
        int32_t cachingMs;
    };
    // The first case has a caching time, but without splitting it must have no effect; the second
    // splits and has none.
    for (const Case_t& c : {Case_t{"not split", 0, 1000}, Case_t{"split without caching", 1, 0}})
    {
        SCOPED_TRACE(c.name);
        QW::Clock::CManualScope clock;
        // A capture for each case, so the flush line of the case before cannot satisfy the wait in
        // EndStream.
        LogCapture log("kvz.vcuavcdecoder");
        const uint64_t start = QW::Clock::NowUs();
        CReceiver receiver;
        VcuDecoder engine(Vcu::CODEC_AVC);
        receiver.Attach(engine);
        engine.Configure(Config(c.splitAu, 1, c.cachingMs, 320, 240));
        // 1500 ticks of the 90 kHz clock are one frame at 60 frames per second.
        for (size_t i = 0; i < s_Avc->units.size(); ++i)
            engine.PutAu(Unit(s_Avc->units[i], i * 1500));
        EndStream(engine, log);
        EXPECT_EQ(receiver.Pictures(), s_Avc->frames);
        // Nobody advances the clock in this test, so any sleep on it would have kept the stream
        // from ending.
        EXPECT_EQ(QW::Clock::NowUs(), start) << "nothing slept";
    }
}

TEST_F(VcuDecoderTest, LowLatencyModesPushNothingForTheFirst800Ms)
{
    for (const int32_t mode : {3, 5})
    {
        SCOPED_TRACE(mode);
        QW::Clock::CManualScope clock;
        LogCapture log("kvz.vcuavcdecoder");
        CReceiver receiver;
        VcuDecoder engine(Vcu::CODEC_AVC);
        receiver.Attach(engine);
        // The configuration leaves the size at 0 and SetCodecInfo supplies it afterwards. At
        // 320x240 the stream is below 4K, which the log line checked at the end refers to.
        engine.Configure(Config(0, mode, 1000));
        Info info;
        info.width = 320;
        info.height = 240;
        info.frameRateNum = 60;
        engine.SetCodecInfo(info);
        for (const std::string& unit : s_Avc->units)
            engine.PutAu(Unit(unit));
        // Advancing is only meaningful once the engine waits on the clock.
        ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(1));
        // The clock stops exactly on the caching time, where nothing may have been pushed yet. The
        // one millisecond that follows goes past the limit.
        QW::Clock::AdvanceUs(VcuDecoder::DECODE_CACHING_TIME_US);
        ASSERT_TRUE(QW::Clock::WaitForTimedWaitersUntil(1, QW::Clock::NowNs() + 1));
        EXPECT_EQ(receiver.Pictures(), 0u);
        EXPECT_FALSE(Logged(log, "VCU Decoder Resolution Found:"));
        EXPECT_FALSE(Logged(log, "The cached data is full"));
        QW::Clock::AdvanceMs(1);
        EndStream(engine, log);
        EXPECT_TRUE(Logged(log, "INFO The cached data is full, the queue size is "));
        EXPECT_TRUE(
            Logged(log, "INFO Low latency mode, disable PacketBufferProcess for less than 4k format"));
        // What was held back is decoded too: no unit is lost to the caching.
        EXPECT_EQ(receiver.Pictures(), s_Avc->frames);
    }
}

TEST_F(VcuDecoderTest, APacketLargerThanTheSourceBufferIsDroppedAndOneThatFitsIsPushed)
{
    QW::Clock::CManualScope clock;
    CReceiver receiver;
    VcuDecoder engine(Vcu::CODEC_AVC);
    receiver.Attach(engine);
    engine.Configure(Config(0, 1, 0));
    // The whole stream, padded with trailing zero bytes.
    std::string bytes = s_Avc->Whole();
    // One byte above the limit, then exactly the limit, with the same stream in front. Zero bytes
    // after the last unit are allowed in a byte stream, so the padding does not change the
    // pictures.
    bytes.resize(VcuDecoder::SRC_BUFFER_SIZE + 1, '\0');
    engine.PutAu(Unit(bytes));
    bytes.resize(VcuDecoder::SRC_BUFFER_SIZE);
    engine.PutAu(Unit(bytes));
    EndStream(engine);
    EXPECT_TRUE(Logged(m_Log, "ERROR AU size 4194305 is more than the decoder input buffer size 4194304"));
    // Both packets hold all 30 frames, so 30 pictures and not 60 show that the larger one was
    // dropped whole.
    EXPECT_EQ(receiver.Pictures(), s_Avc->frames);
}

TEST_F(VcuDecoderTest, PacingLetsTheFirstCachingFramesGoThenWaitsForTheQueueToFill)
{
    // The shared stream has only 30 frames, too few to get past 60 unpaced pushes and then fill
    // the queue again.
    const Stream_t stream = MakeStream(s_Scratch->Path(), false, "160x120", 160);
    ASSERT_EQ(stream.units.size(), 160u);
    QW::Clock::CManualScope clock;
    const uint64_t start = QW::Clock::NowUs();
    CReceiver receiver;
    auto engine = std::make_unique<VcuDecoder>(Vcu::CODEC_AVC);
    receiver.Attach(*engine);
    engine->Configure(Config(1, 1, 1000, 160, 120));
    EXPECT_TRUE(m_Log.WaitForLine("advanced mode config, lm 1, bf 0, split 1, fps 60/1, caching 60"));
    // 60 counted pushes, with the few before the resolution was found, leave fewer than 60 queued.
    for (size_t i = 0; i < 80; ++i)
        engine->PutAu(Unit(stream.units[i], i * 1500));
    // The engine has used up its unpaced pushes and now waits on the clock for the queue to fill,
    // which the 80 units so far cannot do.
    ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(1));
    EXPECT_EQ(QW::Clock::NowUs(), start) << "the first pushes went unpaced";
    EXPECT_GT(receiver.Pictures(), 0u);
    EXPECT_FALSE(Logged(m_Log, "au queue cache full"));
    // Another 80 units bring the queue above the 60 it waits for. The advance that follows ends
    // the current wait, so that the engine looks at the queue again.
    for (size_t i = 80; i < stream.units.size(); ++i)
        engine->PutAu(Unit(stream.units[i], i * 1500));
    QW::Clock::AdvanceMs(16);
    EXPECT_TRUE(m_Log.WaitForLine("INFO au queue cache full"));
    // Draining and destroying may wait on the clock, which has to be moved on while they run. The
    // engine is held by a pointer so that its destruction can take place in here.
    TestSupport::RunOnManualClock(
        [&]
        {
            engine->Drain();
            engine.reset();
        });
}

TEST_F(VcuDecoderTest, AFullQueueDropsAPacketAfter10MsAndSaysSoOnceUntilAPutSucceeds)
{
    QW::Clock::CManualScope clock;
    VcuDecoder engine(Vcu::CODEC_AVC);  // not configured: nothing takes from the queue
    // Fills the queue to its limit. None of these puts waits, as there is still room for each.
    for (size_t i = 0; i < VcuDecoder::MAX_QUEUE_SIZE; ++i)
        engine.PutAu(Unit("x"));
    const uint64_t start = QW::Clock::NowMs();
    TestSupport::RunOnManualClock(
        [&]
        {
            engine.PutAu(Unit("x"));
            engine.PutAu(Unit("x"));
            engine.PutFragment(Vzm::Fragment(QW::CSlice<uint8_t>(1), Vzm::Pcr(0)));
        });
    // Three puts give up after 10 ms each.
    EXPECT_EQ(QW::Clock::NowMs() - start, 30u);
    size_t au = 0, fragment = 0;
    for (const std::string& line : m_Log.Lines())
    {
        au += line == "WARN Failed to queue au";
        fragment += line == "WARN Failed to queue packet";
    }
    // The second unit fails silently, because no put has succeeded since the first warning.
    // Fragments are reported with a text of their own, once as well.
    EXPECT_EQ(au, 1u);
    EXPECT_EQ(fragment, 1u);
}

TEST_F(VcuDecoderTest, AnEarlyDecodingErrorAsksToIgnoreTheFramesOfItsWindow)
{
    struct Case_t
    {
        uint64_t afterUs;
        std::optional<unsigned> ignored;
    };
    // Times count from the moment the resolution was found. Below 300 ms 480 frames are ignored,
    // from 300 ms up to and including one second 390, and after that none. An error at time 0 asks
    // for nothing either.
    const Case_t cases[] = {{299999, 480}, {300000, 390}, {1000000, 390}, {1000001, {}}, {0, {}}};
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.afterUs);
        QW::Clock::CManualScope clock;
        CReceiver receiver;
        VcuDecoder engine(Vcu::CODEC_AVC);
        receiver.Attach(engine);
        engine.Configure(Config(1, 1, 0, 320, 240));
        const AL_TStreamSettings settings = Settings(320, 240);
        // The callback is called directly, with the engine as its user pointer, to set the
        // starting time without decoding anything.
        ASSERT_EQ(VcuDecoder::DecodingCallbackResolutionFound(5, &settings, nullptr, &engine), AL_SUCCESS);
        QW::Clock::AdvanceUs(c.afterUs);
        VcuDecoder::DecodingError(AL_ERR_CODEC, &engine);
        // A warning code must neither add a second request nor be logged as an error.
        VcuDecoder::DecodingError(AL_WARN_CONCEAL_DETECT, &engine);
        EXPECT_EQ(receiver.m_Ignores,
                  c.ignored ? std::vector<unsigned>{*c.ignored} : std::vector<unsigned>{});
        EXPECT_TRUE(Logged(m_Log, "ERROR DecodingError error: "));
        EXPECT_TRUE(Logged(m_Log, ", error code: 0xA2"));
        EXPECT_FALSE(Logged(m_Log, "error code: 0x6"));
    }
}

TEST_F(VcuDecoderTest, ASinkPoolThatCannotBeHadIsRetriedWithWhatTheCmaMemoryHolds)
{
    std::filesystem::create_directories(m_Root("/proc"));
    // The redirected root makes the engine read this file, so the free memory in the test does not
    // depend on the machine.
    std::ofstream(m_Root("/proc/meminfo")) << "MemTotal:        4000000 kB\nCmaFree:          100000 kB\n";
    const AL_TStreamSettings uhd = Settings(3840, 2160);
    {
        VcuDecoder engine(Vcu::CODEC_AVC);
        engine.Configure(Config(1, 1, 0, 3840, 2160));
        // Only the first allocation fails, so the smaller retry succeeds. With 2 further down, the
        // retry fails as well and the callback reports the lack of memory.
        AlTest::FailPoolAllocations("dec_sink_buf", 1);
        EXPECT_EQ(VcuDecoder::DecodingCallbackResolutionFound(5, &uhd, nullptr, &engine), AL_SUCCESS);
        // A frame takes 3840 * 2160 * 3 / 2 = 12441600 bytes, or 12150 KB. Sixteen need 194400 KB,
        // but 100000 KB are free, room for eight whole ones; the retry asks for 7, still above the
        // 5 passed in.
        EXPECT_TRUE(Logged(m_Log, "ERROR SinkBufPool init failed 12441600 x 16(5)"));
        EXPECT_TRUE(Logged(m_Log, "Cma memory not enough, need: 194400KB, free: 100000KB"));
        EXPECT_TRUE(Logged(m_Log, "INFO Init sink buf pool: 12441600 x 7(5)"));
        EXPECT_TRUE(Logged(m_Log, "INFO Resolution: 3840x2160"));
        EXPECT_TRUE(Logged(m_Log, "INFO FourCC: NV12"));
        // A second report of the same resolution succeeds and is logged in its own way.
        EXPECT_EQ(VcuDecoder::DecodingCallbackResolutionFound(5, &uhd, nullptr, &engine), AL_SUCCESS);
        EXPECT_TRUE(Logged(m_Log, "INFO VCU Decoder Resolution Found2"));
    }
    VcuDecoder engine(Vcu::CODEC_AVC);
    engine.Configure(Config(1, 1, 0, 3840, 2160));
    AlTest::FailPoolAllocations("dec_sink_buf", 2);
    EXPECT_EQ(VcuDecoder::DecodingCallbackResolutionFound(5, &uhd, nullptr, &engine), AL_ERR_NO_MEMORY);
    EXPECT_TRUE(Logged(m_Log, "ERROR SinkBufPool init failed again 12441600 x 7(5)"));
}

TEST_F(VcuDecoderTest, TheEndOfTheStreamFlushesTheHdrMetadataAndEndsADrain)
{
    QW::Clock::CManualScope clock;
    CReceiver receiver;
    VcuDecoder engine(Vcu::CODEC_AVC);
    receiver.Attach(engine);
    // A null frame with null information is how the end of the stream arrives at the display
    // callback. It clears the metadata even though none was published before.
    VcuDecoder::DecodingCallbackDisplay(nullptr, nullptr, &engine);
    EXPECT_EQ(receiver.m_Hdr, std::vector<Hdr10Meta_t>{Hdr10Meta_t()});
    EXPECT_TRUE(Logged(m_Log, "INFO Flush HDR meta"));
    EXPECT_TRUE(Logged(m_Log, "INFO End of stream. Flush done"));
    // Already signalled: the drain returns without the manual clock moving.
    engine.Drain();
}

TEST_F(VcuDecoderTest, WithoutADecoderPacketsAreDroppedAndTheEndOfTheStreamStillEndsADrain)
{
    QW::Clock::CManualScope clock;
    // No VCU device: the engine runs, but no decoder can be made.
    std::filesystem::remove(m_Root(VcuDecoder::VCU_DEC_DEVICE));
    const uint64_t start = QW::Clock::NowUs();
    CReceiver receiver;
    VcuDecoder engine(Vcu::CODEC_AVC);
    receiver.Attach(engine);
    engine.Configure(Config(0, 1, 1000, 320, 240));
    engine.PutAu(Unit(s_Avc->units[0]));
    // Waiting here makes sure that the packet was dropped for want of a decoder and not swept away
    // by the end of the stream.
    EXPECT_TRUE(
        m_Log.WaitForLine("No decoder, drop packet of " + std::to_string(s_Avc->units[0].size()) + " bytes"));
    engine.PutAu(Unit(""));
    EXPECT_TRUE(m_Log.WaitForLine("INFO End of stream. Flush decoder"));
    // The flush that found no decoder ended the stream itself: the drain does not wait.
    TestSupport::RunOnManualClock([&] { engine.Drain(); });
    // The helper would have moved the clock for a drain that waits, so an unchanged time shows
    // that it returned at once.
    EXPECT_EQ(QW::Clock::NowUs(), start);
    EXPECT_EQ(receiver.Pictures(), 0u);
}

// Streams of Debian's ffmpeg through the engine on the real clock, against what ffprobe reads.
TEST_F(VcuDecoderTest, FfmpegStreamsReachThePictureSubscribersAsOftenAsFfprobeCountsFrames)
{
    struct Case_t
    {
        const char* name;
        bool hevc;
        Pixel::PixelFormat_e format;
    };
    for (const Case_t& c : {Case_t{"H.264 8 bit", false, Pixel::PIXEL_FORMAT_NV12},
                            Case_t{"HEVC 10 bit", true, Pixel::PIXEL_FORMAT_P010}})
    {
        SCOPED_TRACE(c.name);
        // The AVC case reuses the shared stream. The HEVC one has another size and 10 bits, so
        // that size and pixel format are seen to follow the stream.
        const Stream_t stream = c.hevc ? MakeStream(s_Scratch->Path(), true, "352x288", 40) : *s_Avc;
        ASSERT_GT(stream.frames, 0u);
        LogCapture log(c.hevc ? "kvz.vcuhevcdecoder" : "kvz.vcuavcdecoder");
        CReceiver receiver;
        VcuDecoder engine(c.hevc ? Vcu::CODEC_HEVC : Vcu::CODEC_AVC);
        receiver.Attach(engine);
        // Splitting with a caching time of 0 means no pacing, so the real clock does not slow the
        // test down.
        engine.Configure(Config(1, 1, 0, stream.width, stream.height, c.format));
        for (size_t i = 0; i < stream.units.size(); ++i)
            engine.PutAu(Unit(stream.units[i], i * 1500));
        EndStream(engine, log);
        ASSERT_EQ(receiver.Pictures(), stream.frames);
        for (const CReceiver::Seen_t& seen : receiver.m_Pictures)
        {
            EXPECT_EQ(seen.width, stream.width);
            EXPECT_EQ(seen.height, stream.height);
            EXPECT_EQ(seen.format.format, c.format);
            EXPECT_TRUE(seen.format.hwFrame);
            // The decoded frames carry no rate: the engine's is given.
            EXPECT_EQ(seen.num, 60u);
            EXPECT_EQ(seen.den, 1u);
        }
    }
}

TEST_F(VcuDecoderTest, TheHdr10MetadataOfAnX265StreamIsPublishedWhenItChangesAndClearedAtTheEnd)
{
    // A key frame every five frames gives four in twenty, so the metadata can come round again
    // within the stream. Only a change may be published, hence the single update.
    const Stream_t stream =
        MakeStream(s_Scratch->Path(), true, "320x240", 20,
                   ":keyint=5:hdr10=1:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc"
                   ":master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)"
                   "L(10000000,50):max-cll=1000,400");
    LogCapture log("kvz.vcuhevcdecoder");
    CReceiver receiver;
    VcuDecoder engine(Vcu::CODEC_HEVC);
    receiver.Attach(engine);
    engine.Configure(Config(1, 1, 0, stream.width, stream.height, Pixel::PIXEL_FORMAT_P010));
    for (const std::string& unit : stream.units)
        engine.PutAu(Unit(unit));
    EndStream(engine, log);
    ASSERT_EQ(receiver.Pictures(), stream.frames);
    // Twenty frames of the same metadata publish it once; the end of the stream clears it.
    ASSERT_EQ(receiver.m_Hdr.size(), 2u);
    const Hdr10Meta_t& first = receiver.m_Hdr.front();
    EXPECT_TRUE(first.hasMasteringDisplay);
    // The values arrive as the encoder was given them, without scaling: L(10000000,50) holds
    // maximum and minimum, and max-cll=1000,400 the content light level and the frame average.
    EXPECT_EQ(first.maxLuminance, 10000000u);
    EXPECT_EQ(first.minLuminance, 50u);
    EXPECT_EQ(first.whitePoint, (Hdr10Meta_t::Chromaticity_t{15635, 16450}));
    EXPECT_TRUE(first.hasContentLightLevel);
    EXPECT_EQ(first.maxCll, 1000u);
    EXPECT_EQ(first.maxFall, 400u);
    // The end of the stream publishes a default value, so a subscriber does not keep the metadata
    // of a stream that is over.
    EXPECT_EQ(receiver.m_Hdr.back(), Hdr10Meta_t());
    EXPECT_TRUE(log.WaitForLine("INFO Update HDR meta 1 1"));
}

TEST_F(VcuDecoderTest, TheFrameworkAdapterDecodesInSimpleMode)
{
    CReceiver receiver;
    VcuAvcDecoder decoder;
    // The calls go through the framework's interface, so it is the adapter that passes them on to
    // the engine.
    Vzm::VideoCodecDecoder& framework = decoder;
    framework.Subscribe(Vzm::VideoCodecDecoder::PictureFunctor_t(&receiver, &CReceiver::OnPicture));
    // A default framework configuration leads to the simple mode; the other tests configure the
    // engine directly and get the advanced one.
    framework.Configure(Vzm::VideoDecoder::Config_t());
    for (const std::string& unit : s_Avc->units)
        framework.PutAu(Unit(unit));
    framework.PutAu(Unit(""));
    // Drain would let go of units still queued, so the flush has to be logged first, as in
    // EndStream, which takes an engine and not the adapter.
    ASSERT_TRUE(m_Log.WaitForLine("INFO End of stream. Flush done"));
    framework.Drain();
    EXPECT_EQ(receiver.Pictures(), s_Avc->frames);
    EXPECT_TRUE(Logged(m_Log, "INFO simple mode config"));
}
}  // namespace
