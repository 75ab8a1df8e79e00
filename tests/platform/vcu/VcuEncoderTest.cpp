/*
 * Runs the AL_ encoder interface end to end inside a scoped root, with ffprobe as the judge of
 * what comes out. The fixture builds an allocator, a scheduler and two pools of four buffers.
 * Source pictures go in through AL_Encoder_Process, and coded sections come back through a
 * callback that CCollector turns into one byte string and a list of flags per picture. The order
 * is Create, EncodeAndFlush, then the checks: the tests read the collector without its mutex, so
 * they must wait for the flush first.
 */
#include "AlBufPool.h"
#include "AlEncoder.h"
#include "AlLayout.h"

#include "Path.h"

#include "../../support/CommandRun.h"
#include "../../support/TempFolder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

// libx265 keeps one allocation of its own past the close of its last encoder.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its name, hence the C linkage. The pattern covers only
    // leaks with a frame in that library, so other leaks are still reported.
    return "leak:libx265.so\n";
}

namespace
{
constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;
constexpr uint32_t NV12 = AL_FOURCC('N', 'V', '1', '2');

// What the application side of an encoder sees: the sections of each coded picture in order, and
// the end of a flush.
class CCollector
{
public:
    // Static, because the encoder takes a plain function and a user pointer. The two buffers tell
    // the cases apart: both null ends a flush, a source counts as handed back, and a stream
    // carries a coded picture. All of it runs under m_Mutex, since WaitFlushed looks at m_Flushed
    // from the test's thread.
    static void EndEncoding(void* user, AL_TBuffer* stream, AL_TBuffer* source, int)
    {
        auto* self = static_cast<CCollector*>(user);
        std::lock_guard lock(self->m_Mutex);
        if (!stream && !source)
        {
            self->m_Flushed = true;
            self->m_Changed.notify_all();
            return;
        }
        if (source)
            ++self->m_Sources;
        if (!stream)
            return;
        auto* meta = static_cast<AL_TStreamMetaData*>(AL_Buffer_GetMetaData(stream, AL_META_TYPE_STREAM));
        ASSERT_NE(meta, nullptr);
        std::vector<uint32_t> flags;
        // Bytes are copied one at a time, with the index taken modulo the buffer size. In a buffer
        // of 1000 bytes, a section at offset 990 of length 20 gives bytes 990 to 999 and then 0 to
        // 9.
        for (const AL_TStreamSection& section : meta->pSections)
        {
            // A section may run past the buffer's end and go on at its start.
            for (uint32_t i = 0; i < section.uLength; ++i)
                self->m_Bytes.push_back(char(stream->data[(section.uOffset + i) % stream->size]));
            flags.push_back(section.eFlags);
        }
        self->m_Pictures.push_back(flags);
        // Handing the buffer back lets four buffers serve sixty pictures. It must come after the
        // copy above, as the encoder may then write to the buffer again. The handle is null until
        // Create has stored it.
        self->m_Handle && AL_Encoder_PutStreamBuffer(self->m_Handle, stream);
    }

    // The predicate catches a flush that ended before this call, and clearing the flag makes the
    // collector ready for another one. There is no time limit, so call it only after a flush was
    // asked for.
    void WaitFlushed()
    {
        std::unique_lock lock(m_Mutex);
        m_Changed.wait(lock, [&] { return m_Flushed; });
        m_Flushed = false;
    }

    AL_HEncoder m_Handle = nullptr;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Flushed = false;
    // Counts source buffers the encoder has handed back, not pictures put in.
    int m_Sources = 0;
    std::string m_Bytes;
    // One entry per coded picture, holding the flags of its sections in stream order.
    std::vector<std::vector<uint32_t>> m_Pictures;
};

// A picture with a moving diagonal pattern, so the coder has motion to code.
void FillPicture(AL_TBuffer* buffer, int index)
{
    uint8_t* luma = AL_PixMapBuffer_GetPlaneAddress(buffer, AL_PLANE_Y);
    uint8_t* chroma = AL_PixMapBuffer_GetPlaneAddress(buffer, AL_PLANE_UV);
    // Rows are stepped by the pitch, which may be larger than WIDTH. An NV12 chroma row
    // interleaves U and V and so has as many bytes as a luma row, which lets one pitch serve both
    // planes.
    const int pitch = AL_PixMapBuffer_GetPlanePitch(buffer, AL_PLANE_Y);
    // Adding 4 per picture moves the pattern four pixels to the left: picture 1 has at x = 0 what
    // picture 0 has at x = 4.
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x)
            luma[y * pitch + x] = uint8_t((x + y + 4 * index) & 0xFF);
    // 4:2:0 has half as many chroma rows. Values stay within 128 to 159 and change every 16 bytes.
    for (int y = 0; y < HEIGHT / 2; ++y)
        for (int x = 0; x < WIDTH; ++x)
            chroma[y * pitch + x] = uint8_t(128 + ((x / 16 + index) & 0x1F));
}

class VcuEncoder : public testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_Root("/dev"));
        // The temporary stream creates an empty file and closes it at once. Without a file at this
        // path AL_DmaAlloc_Create returns null, as the VcuDevices test checks.
        std::ofstream(m_Root("/dev/allegroIP"));
        m_Allocator = AL_DmaAlloc_Create("/dev/allegroIP");
        ASSERT_NE(m_Allocator, nullptr);
        m_Scheduler = AL_SchedulerMcu_Create(AL_GetHardwareDriver(), m_Allocator, "/dev/allegroIP");
        ASSERT_NE(m_Scheduler, nullptr);
        const int pitch = AL_GetMinPitch(WIDTH, NV12);
        const uint32_t lumaSize = AL_GetAllocSizeSrc_PixPlane(AL_FB_RASTER, pitch, HEIGHT, CHROMA_4_2_0, AL_PLANE_Y);
        m_Sources.SetFormat({WIDTH, HEIGHT}, NV12);
        // Each plane gets a chunk of its own, so both start at offset 0. Format and chunks have to
        // be set before Init allocates the buffers.
        m_Sources.AddChunk(lumaSize, {{AL_PLANE_Y, 0, pitch}});
        m_Sources.AddChunk(AL_GetAllocSizeSrc_PixPlane(AL_FB_RASTER, pitch, HEIGHT, CHROMA_4_2_0, AL_PLANE_UV),
                           {{AL_PLANE_UV, 0, AL_GetChromaPitch(NV12, pitch)}});
        ASSERT_TRUE(m_Sources.Init(m_Allocator, 4, "sources"));
        AL_TStreamMetaData sections(404);
        AL_TBufPoolConfig config;
        config.uNumBuf = 4;
        config.uSize = AL_GetMitigatedMaxNalSize({WIDTH, HEIGHT}, CHROMA_4_2_0, 8);
        config.debugName = "streams";
        // The config holds only a pointer, so `sections` must live until Init has returned.
        config.pMetaData = &sections;
        ASSERT_TRUE(m_Streams.Init(m_Allocator, config));
    }

    // The allocator goes last, because the pools and the scheduler were made with it.
    void TearDown() override
    {
        m_Sources.Uninit();
        m_Streams.Uninit();
        AL_IEncScheduler_Destroy(m_Scheduler);
        AL_Allocator_Destroy(m_Allocator);
    }

    // The order matters: the defaults are written first so that they don't overwrite the test's
    // values, and AL_Settings_SetDefaultParam runs once size, profile and level are known. The
    // level is given times ten, so 31 means 3.1.
    static AL_TEncSettings Settings(int32_t profile, uint8_t level)
    {
        AL_TEncSettings settings;
        AL_Settings_SetDefaults(&settings);
        AL_TEncChanParam& channel = settings.tChParam[0];
        channel.uSrcWidth = WIDTH;
        channel.uSrcHeight = HEIGHT;
        channel.eProfile = profile;
        channel.uLevel = level;
        channel.tRCParam.uFrameRate = 60;
        channel.tGopParam.uGopLength = 30;
        AL_Settings_SetDefaultParam(&settings);
        return settings;
    }

    AL_HEncoder Create(const AL_TEncSettings& settings)
    {
        AL_HEncoder encoder = nullptr;
        EXPECT_EQ(AL_Encoder_Create(&encoder, m_Scheduler, m_Allocator, &settings,
                                    {&CCollector::EndEncoding, &m_Collector}),
                  AL_SUCCESS);
        // Stored before any stream buffer is handed over, so that the callback can return the
        // buffers it gets.
        m_Collector.m_Handle = encoder;
        for (int i = 0; i < 4 && encoder; ++i)
        {
            // No need to block: the pool has four buffers, and all are free at this point.
            AL_TBuffer* stream = m_Streams.GetBuffer(AL_BUF_MODE_NONBLOCK);
            EXPECT_TRUE(AL_Encoder_PutStreamBuffer(encoder, stream));
            AL_Buffer_Unref(stream);
        }
        return encoder;
    }

    void EncodeAndFlush(AL_HEncoder encoder, int pictures)
    {
        for (int i = 0; i < pictures; ++i)
        {
            // Blocks while all four sources are in use, which holds the loop to the encoder's
            // pace.
            AL_TBuffer* source = m_Sources.GetBuffer(AL_BUF_MODE_BLOCK);
            ASSERT_NE(source, nullptr);
            FillPicture(source, i);
            ASSERT_TRUE(AL_Encoder_Process(encoder, source, nullptr));
            AL_Buffer_Unref(source);
        }
        // A null source asks for the flush that WaitFlushed then waits for.
        ASSERT_TRUE(AL_Encoder_Process(encoder, nullptr, nullptr));
        m_Collector.WaitFlushed();
    }

    // ffprobe's reading of the collected stream: codec, size, profile, level and frame count.
    std::string Probe(const std::string& name)
    {
        const std::filesystem::path file = std::filesystem::path(m_Scratch.Path()) / name;
        // The temporary closes at the end of the statement, so the file is complete before ffprobe
        // opens it.
        std::ofstream(file, std::ios::binary) << m_Collector.m_Bytes;
        // With -count_frames ffprobe decodes the whole stream, so the frame count is of pictures
        // that were really read.
        const auto result = TestSupport::RunCommand(
            {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
             "stream=codec_name,width,height,profile,level,nb_read_frames", "-of", "default=nw=1", file.string()},
            m_Scratch.Path());
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    }

    QW::Path::CScopedRoot m_Root;
    TestSupport::CTempFolder m_Scratch;
    AL_TAllocator* m_Allocator = nullptr;
    AL_IEncScheduler* m_Scheduler = nullptr;
    PixMapBufPool m_Sources;
    BufPool m_Streams;
    CCollector m_Collector;
};

TEST_F(VcuEncoder, SixtyNv12PicturesBecomeAnH264StreamThatFfprobeReads)
{
    AL_HEncoder encoder = Create(Settings(100, 40));
    ASSERT_NE(encoder, nullptr);
    EncodeAndFlush(encoder, 60);
    EXPECT_EQ(AL_Encoder_GetLastError(encoder), AL_SUCCESS);
    AL_Encoder_Destroy(encoder);

    EXPECT_EQ(Probe("out.h264"),
              "codec_name=h264\nprofile=High\nwidth=1280\nheight=720\nlevel=40\nnb_read_frames=60\n");
    ASSERT_EQ(m_Collector.m_Pictures.size(), 60u);
    EXPECT_EQ(m_Collector.m_Sources, 60);
    // Parameter sets open the first picture; in CBR each picture ends with its filler, then the
    // end of the frame.
    const auto& first = m_Collector.m_Pictures.front();
    // Two parameter sets, at least one slice, the filler and the end of frame make five.
    ASSERT_GE(first.size(), 5u);
    EXPECT_EQ(first[0], AL_SECTION_CONFIG_FLAG);
    EXPECT_EQ(first[1], AL_SECTION_CONFIG_FLAG);
    for (const auto& picture : m_Collector.m_Pictures)
    {
        ASSERT_GE(picture.size(), 3u);
        EXPECT_EQ(picture[picture.size() - 2], AL_SECTION_APP_FILLER_FLAG);
        EXPECT_EQ(picture.back(), AL_SECTION_END_FRAME_FLAG);
    }
    EXPECT_EQ(m_Collector.m_Pictures[1].front(), 0u) << "no parameter sets on a P picture";
}

TEST_F(VcuEncoder, SixtyNv12PicturesBecomeAnHevcStreamThatFfprobeReads)
{
    // Level 3.1 holds 1280x720 at 30 frames per second, not at 60: the stream is coded at 4.
    AL_TEncSettings settings = Settings(0x1000001, 31);
    settings.tChParam[0].tRCParam.eRCMode = AL_RC_VBR;
    settings.tChParam[0].tRCParam.uMaxBitRate = 8000000;
    AL_HEncoder encoder = Create(settings);
    ASSERT_NE(encoder, nullptr);
    // The sections of the first pictures run past the stream buffer's end.
    AlTest::WrapNextStreamSections(encoder, 100);
    EncodeAndFlush(encoder, 60);
    AL_Encoder_Destroy(encoder);

    // ffprobe gives an HEVC level times 30, so 120 is level 4, not the 3.1 asked for.
    EXPECT_EQ(Probe("out.hevc"),
              "codec_name=hevc\nprofile=Main\nwidth=1280\nheight=720\nlevel=120\nnb_read_frames=60\n");
    for (const auto& picture : m_Collector.m_Pictures)
    {
        ASSERT_GE(picture.size(), 2u);
        EXPECT_EQ(picture[picture.size() - 2], 0u) << "no filler outside CBR";
        EXPECT_EQ(picture.back(), AL_SECTION_END_FRAME_FLAG);
    }

    AL_TEncSettings last;
    ASSERT_TRUE(AlTest::GetLastEncoderSettings(&last));
    EXPECT_EQ(last.tChParam[0].eProfile, 0x1000001);
    EXPECT_EQ(last.tChParam[0].tRCParam.eRCMode, AL_RC_VBR);
}

TEST_F(VcuEncoder, RefusesBadSettingsAndReportsInjectedErrors)
{
    AL_TEncSettings settings = Settings(100, 40);
    settings.tChParam[0].uSrcWidth = 0;
    settings.tChParam[0].eProfile = 12345;
    // Two fields were spoiled, the width and the profile, and 2 is the result expected.
    EXPECT_EQ(AL_Settings_CheckValidity(&settings, &settings.tChParam[0], nullptr), 2);
    AL_HEncoder encoder = nullptr;
    EXPECT_GT(AL_Encoder_Create(&encoder, m_Scheduler, m_Allocator, &settings, {&CCollector::EndEncoding, &m_Collector}),
              127u);
    EXPECT_EQ(encoder, nullptr);

    AL_TEncSettings good = Settings(100, 40);
    // XV15 is a 10-bit format, which the 8-bit High profile can't take, so the result is -1. NV12
    // fits, and the call fills in uEncWidth, which Settings doesn't set.
    EXPECT_EQ(AL_Settings_CheckCoherency(&good, &good.tChParam[0], AL_FOURCC('X', 'V', '1', '5'), nullptr), -1);
    EXPECT_EQ(AL_Settings_CheckCoherency(&good, &good.tChParam[0], NV12, nullptr), 1);
    EXPECT_EQ(good.tChParam[0].uEncWidth, WIDTH);

    encoder = Create(good);
    ASSERT_NE(encoder, nullptr);
    AlTest::InjectEncoderError(encoder, AL_ERR_WATCHDOG_TIMEOUT);
    EXPECT_EQ(AL_Encoder_GetLastError(encoder), 139u);
    // A flush with nothing coded still ends with both buffers null.
    ASSERT_TRUE(AL_Encoder_Process(encoder, nullptr, nullptr));
    m_Collector.WaitFlushed();
    AL_Encoder_Destroy(encoder);
    EXPECT_TRUE(m_Collector.m_Pictures.empty());
}

TEST(VcuDevices, AbsentDeviceGivesNoAllocatorOrScheduler)
{
    // An empty root hides any real device of the machine. This test doesn't use the fixture, which
    // would create the device file.
    QW::Path::CScopedRoot root;
    EXPECT_EQ(AL_DmaAlloc_Create("/dev/allegroIP"), nullptr);
    // A working allocator is passed, so the missing device is the only cause for null.
    EXPECT_EQ(AL_SchedulerMcu_Create(AL_GetHardwareDriver(), AL_GetDefaultAllocator(), "/dev/allegroIP"), nullptr);
    EXPECT_EQ(AL_DecSchedulerMcu_Create(AL_GetHardwareDriver(), "/dev/allegroDecodeIP"), nullptr);
}
}  // namespace
