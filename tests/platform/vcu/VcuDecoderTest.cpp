/*
 * Runs the decoder on real H.264 streams made by ffmpeg and checks what reaches the application.
 * The fixture owns the scheduler and creates decoders, while CSink receives the callbacks and
 * records resolutions, pictures and errors for the test to compare. A test creates the decoder,
 * pushes the stream, flushes, waits for the end, destroys the decoder and then looks at the sink.
 * Failures are injected through AlTest, in single pictures, in decoding or in the display pool.
 */
#include "AlBufPool.h"
#include "AlDecoder.h"

#include "Path.h"

#include "../../support/CommandRun.h"
#include "../../support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t NV12 = AL_FOURCC('N', 'V', '1', '2');

// The application side of a decoder: display buffers set up when the resolution is found, each
// displayed picture handed straight back.
class CSink
{
public:
    static AL_ERR ResolutionFound(int count, const AL_TStreamSettings* settings, const AL_TCropInfo*, void* user)
    {
        auto* self = static_cast<CSink*>(user);
        // The callbacks share these fields with the waiting test thread. The mutex is not
        // recursive and stays held during the calls to the decoder below, so those must not call
        // back into the sink on the same thread.
        std::lock_guard lock(self->m_Mutex);
        self->m_Resolutions.push_back(settings->tDim);
        const int pitch = AL_Decoder_GetMinPitch(settings->tDim.iWidth, 8, AL_FB_RASTER);
        const int height = settings->tDim.iHeight;
        self->m_Pool.SetFormat(settings->tDim, NV12);
        self->m_Pool.AddChunk(AL_GetAllocSizeSrc_PixPlane(AL_FB_RASTER, pitch, height, CHROMA_4_2_0, AL_PLANE_Y),
                              {{AL_PLANE_Y, 0, pitch}});
        self->m_Pool.AddChunk(AL_GetAllocSizeSrc_PixPlane(AL_FB_RASTER, pitch, height, CHROMA_4_2_0, AL_PLANE_UV),
                              {{AL_PLANE_UV, 0, pitch}});
        // Returning an error here is how the application refuses the stream; the decoder then
        // reports it through the error callback.
        if (!self->m_Pool.Init(AL_GetDefaultAllocator(), uint32_t(count), "display"))
            return AL_ERR_NO_MEMORY;
        // The decoder starts with all the display buffers. The sink gives up the reference it got
        // from GetBuffer after each hand-over, so it holds none itself.
        for (int i = 0; i < count; ++i)
        {
            AL_TBuffer* buffer = self->m_Pool.GetBuffer(AL_BUF_MODE_NONBLOCK);
            AL_Decoder_PutDisplayPicture(self->m_Handle, buffer);
            AL_Buffer_Unref(buffer);
        }
        return AL_SUCCESS;
    }

    static void Display(AL_TBuffer* frame, AL_TInfoDecode* info, void* user)
    {
        auto* self = static_cast<CSink*>(user);
        std::lock_guard lock(self->m_Mutex);
        // A call with neither picture nor information marks the end of the stream, which is what
        // WaitEnd waits for.
        if (!frame && !info)
        {
            self->m_Ended = true;
            self->m_Changed.notify_all();
            return;
        }
        ++self->m_Displays;
        self->m_Sizes.push_back(info->tDim);
        // Asked while the sink still has the frame, as the error belongs to this picture.
        self->m_Errors.push_back(AL_Decoder_GetFrameError(self->m_Handle, frame));
        // How many luma values the middle line holds, to see the picture was written.
        const uint8_t* line = AL_PixMapBuffer_GetPlaneAddress(frame, AL_PLANE_Y) +
                              size_t(AL_PixMapBuffer_GetPlanePitch(frame, AL_PLANE_Y)) * size_t(info->tDim.iHeight / 2);
        self->m_LineValues.push_back(std::set<uint8_t>(line, line + info->tDim.iWidth).size());
        // Comes last, because the decoder may write the next picture into the buffer once it has
        // it back.
        AL_Decoder_PutDisplayPicture(self->m_Handle, frame);
    }

    static void Error(AL_ERR error, void* user)
    {
        auto* self = static_cast<CSink*>(user);
        std::lock_guard lock(self->m_Mutex);
        self->m_Failures.push_back(error);
    }

    void WaitEnd()
    {
        std::unique_lock lock(m_Mutex);
        // The condition also covers an end that arrived before the wait began.
        m_Changed.wait(lock, [&] { return m_Ended; });
    }

    AL_TDecCallBacks Callbacks()
    {
        AL_TDecCallBacks callbacks;
        // The decoder keeps a bare pointer to this sink, so the sink must stay in place and
        // outlive the decoder.
        callbacks.displayCB = {&CSink::Display, this};
        callbacks.resolutionFoundCB = {&CSink::ResolutionFound, this};
        callbacks.errorCB = {&CSink::Error, this};
        return callbacks;
    }

    AL_HDecoder m_Handle = nullptr;
    PixMapBufPool m_Pool;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Ended = false;
    int m_Displays = 0;
    std::vector<AL_TDimension> m_Resolutions, m_Sizes;
    std::vector<AL_ERR> m_Errors, m_Failures;
    std::vector<size_t> m_LineValues;
};

class VcuDecoder : public testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_Root("/dev"));
        std::ofstream(m_Root("/dev/allegroDecodeIP"));
        m_Scheduler = AL_DecSchedulerMcu_Create(AL_GetHardwareDriver(), "/dev/allegroDecodeIP");
        ASSERT_NE(m_Scheduler, nullptr);
    }

    // The decoders use the scheduler, so a test destroys its own before it returns.
    void TearDown() override { AL_IDecScheduler_Destroy(m_Scheduler); }

    // An H.264 stream that Debian's ffmpeg makes: a test pattern of the given size.
    std::string MakeStream(const std::string& size, int frames)
    {
        // One fixed name, overwritten on each call. ProbeFrames reads the same file and so needs
        // MakeStream to have run first.
        const std::filesystem::path file = m_Scratch.Path() / "in.h264";
        const auto result = TestSupport::RunCommand(
            {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=30", "-frames:v",
             std::to_string(frames), "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-bf", "2",
             "-f", "h264", file.string()},
            m_Scratch.Path());
        EXPECT_EQ(result.status, 0) << result.err;
        return TestSupport::ReadWhole(file);
    }

    int ProbeFrames()
    {
        // Counts by decoding the file with ffprobe, which gives a figure independent of the
        // decoder under test.
        const auto result = TestSupport::RunCommand(
            {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
             "stream=nb_read_frames", "-of", "csv=p=0", (m_Scratch.Path() / "in.h264").string()},
            m_Scratch.Path());
        EXPECT_EQ(result.status, 0) << result.err;
        return std::stoi(result.out);
    }

    // Pushes the stream in fragments of the given size through one stream buffer each.
    static void Push(AL_HDecoder decoder, const std::string& stream, size_t fragment)
    {
        for (size_t at = 0; at < stream.size(); at += fragment)
        {
            // The last fragment may be shorter: 10000 bytes in steps of 4096 go as 4096, 4096 and
            // 1808. The cuts ignore picture boundaries, so the decoder has to put the access units
            // together itself.
            const size_t size = std::min(fragment, stream.size() - at);
            AL_TBuffer* buffer = AL_Buffer_Create_And_Allocate(AL_GetDefaultAllocator(), size, nullptr);
            std::memcpy(AL_Buffer_GetData(buffer), stream.data() + at, size);
            // A new buffer has no reference. This one keeps it alive through the push; after the
            // release below it lives only as long as the decoder needs it.
            AL_Buffer_Ref(buffer);
            // A failed assertion leaves only this function, so the calling test would still flush
            // and wait.
            ASSERT_TRUE(AL_Decoder_PushStreamBuffer(decoder, buffer, size, 0));
            AL_Buffer_Unref(buffer);
        }
    }

    AL_HDecoder Create(CSink& sink)
    {
        AL_TDecSettings settings;
        AL_DecSettings_SetDefaults(&settings);
        const AL_TDecCallBacks callbacks = sink.Callbacks();
        AL_HDecoder decoder = nullptr;
        EXPECT_EQ(AL_Decoder_Create(&decoder, m_Scheduler, AL_GetDefaultAllocator(), &settings, &callbacks), AL_SUCCESS);
        // Has to be set before the first push, since the callbacks hand buffers back through this
        // handle.
        sink.m_Handle = decoder;
        return decoder;
    }

    QW::Path::CScopedRoot m_Root;
    TestSupport::CTempFolder m_Scratch;
    AL_IDecScheduler* m_Scheduler = nullptr;
};

TEST_F(VcuDecoder, FfmpegStreamIsDisplayedPictureByPictureThenEnds)
{
    const std::string stream = MakeStream("1920x1080", 30);
    const int frames = ProbeFrames();
    ASSERT_EQ(frames, 30);
    CSink sink;
    AL_HDecoder decoder = Create(sink);
    ASSERT_NE(decoder, nullptr);
    Push(decoder, stream, 4096);
    AL_Decoder_Flush(decoder);
    sink.WaitEnd();
    // Destroyed before the checks, so no callback is still running and the fields can be read
    // without the mutex.
    AL_Decoder_Destroy(decoder);

    ASSERT_EQ(sink.m_Resolutions.size(), 1u);
    EXPECT_EQ(sink.m_Resolutions[0].iWidth, 1920);
    // H.264 codes whole macroblocks of 16 lines, so 1080 becomes 68 * 16 = 1088.
    EXPECT_EQ(sink.m_Resolutions[0].iHeight, 1080) << "the coded 1088 lines cropped";
    EXPECT_EQ(sink.m_Displays, frames);
    for (const AL_TDimension& size : sink.m_Sizes)
        EXPECT_TRUE(size.iWidth == 1920 && size.iHeight == 1080);
    for (AL_ERR error : sink.m_Errors)
        EXPECT_EQ(error, AL_SUCCESS);
    // The test pattern's bars and gradients, not a blank picture.
    EXPECT_GT(sink.m_LineValues.front(), 8u);
    EXPECT_TRUE(sink.m_Failures.empty());
}

TEST_F(VcuDecoder, InjectedFrameErrorsAndAPoolThatCannotBeHad)
{
    const std::string stream = MakeStream("320x240", 5);
    // A warning leaves the picture usable, an error above 127 does not; either way it is shown.
    for (const AL_ERR injected : {AL_WARN_CONCEAL_DETECT, AL_ERR_CODEC})
    {
        CSink sink;
        AL_HDecoder decoder = Create(sink);
        ASSERT_NE(decoder, nullptr);
        // Set before the first push, so that all five pictures carry the error.
        AlTest::InjectFrameError(decoder, injected);
        // A fragment as long as the stream sends everything in one buffer.
        Push(decoder, stream, stream.size());
        AL_Decoder_Flush(decoder);
        sink.WaitEnd();
        AL_Decoder_Destroy(decoder);
        EXPECT_EQ(sink.m_Displays, 5);
        EXPECT_EQ(sink.m_Errors, std::vector<AL_ERR>(5, injected));
    }

    // The application cannot set up its display buffers (their memory is short): nothing is
    // displayed, the error is reported, and the flush still ends.
    CSink refusing;
    AlTest::FailPoolAllocations("display", 1);
    AL_HDecoder decoder = Create(refusing);
    Push(decoder, stream, 1000);
    AL_Decoder_Flush(decoder);
    refusing.WaitEnd();
    AL_Decoder_Destroy(decoder);
    EXPECT_EQ(refusing.m_Displays, 0);
    // Exactly one report: ResolutionFound returned AL_ERR_NO_MEMORY once and was not tried again
    // for later pictures.
    EXPECT_EQ(refusing.m_Failures, std::vector<AL_ERR>{AL_ERR_NO_MEMORY});

    AL_TDecSettings last;
    // The settings remain available after the decoder is gone. Create changes nothing in the
    // defaults, so this also shows that the default codec is AVC.
    ASSERT_TRUE(AlTest::GetLastDecoderSettings(&last));
    EXPECT_EQ(last.eCodec, AL_CODEC_AVC);
}

TEST_F(VcuDecoder, AccessUnitsThatCannotBeDecodedAreReportedAs162AndNothingIsShown)
{
    const std::string stream = MakeStream("320x240", 5);
    CSink sink;
    AL_HDecoder decoder = Create(sink);
    ASSERT_NE(decoder, nullptr);
    // More errors than the stream has access units, so none of the five gets through.
    AlTest::InjectDecodingErrors(decoder, 100);
    Push(decoder, stream, 700);
    AL_Decoder_Flush(decoder);
    sink.WaitEnd();
    // Read before the destruction, as it needs the handle.
    EXPECT_EQ(AL_Decoder_GetLastError(decoder), AL_ERR_CODEC);
    AL_Decoder_Destroy(decoder);
    EXPECT_EQ(sink.m_Displays, 0);
    EXPECT_TRUE(sink.m_Resolutions.empty());
    // The count follows the access units, not the 700-byte fragments they arrived in.
    EXPECT_EQ(sink.m_Failures, std::vector<AL_ERR>(5, AL_ERR_CODEC)) << "one report per access unit";
}

TEST_F(VcuDecoder, RefusesBadSettings)
{
    AL_TDecSettings settings;
    AL_DecSettings_SetDefaults(&settings);
    settings.eCodec = AL_ECodec(7);
    settings.iStackSize = 0;
    // The result counts the bad settings: the unknown codec and the stack size of 0.
    EXPECT_EQ(AL_DecSettings_CheckValidity(&settings, nullptr), 2);
    CSink sink;
    const AL_TDecCallBacks callbacks = sink.Callbacks();
    AL_HDecoder decoder = nullptr;
    // Values above 127 are errors rather than warnings, and the handle stays null with them.
    EXPECT_GT(AL_Decoder_Create(&decoder, m_Scheduler, AL_GetDefaultAllocator(), &settings, &callbacks), 127u);
    EXPECT_EQ(decoder, nullptr);
    AL_DecSettings_SetDefaults(&settings);
    settings.bFrameBufferCompression = true;
    // Starts again from the defaults, so the compression flag alone causes the -1.
    EXPECT_EQ(AL_DecSettings_CheckCoherency(&settings, nullptr), -1);
}
}  // namespace
