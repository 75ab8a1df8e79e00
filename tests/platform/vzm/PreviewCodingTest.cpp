// The preview's media path: the "ffmpeg" scaler plug-in on libswscale and the JPEG encode chain on
// libjpeg-turbo, read back by Debian's ffprobe and ffmpeg; what either refuses; and the precise
// scheduler on the manual clock.

#include "FfmpegPictureScaler.h"
#include "Plugin.h"
#include "PluginFactory.h"
#include "PreciseScheduler.h"
#include "VideoEncodeChain.h"

#include "../../support/FfmpegPicture.h"
#include "../../support/TempFolder.h"

#include "Clock.h"
#include "Time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Vzm::Picture;
using Vzm::PictureInfo_t;

// The rate and scan are fixed, so that a test can see whether they travel with the picture.
std::shared_ptr<PictureInfo_t> Info(uint64_t width, uint64_t height, PictureInfo_t::PixelFormat_e format)
{
    auto info = std::make_shared<PictureInfo_t>();
    info->width = width;
    info->height = height;
    info->frameRateNum = 60;
    info->frameRateDen = 1;
    info->pixelFormat.format = format;
    info->scanType = PictureInfo_t::SCAN_TYPE_PROGRESSIVE;
    return info;
}

// A planar picture whose three planes hold one byte each.
Picture Solid(uint64_t width, uint64_t height, PictureInfo_t::PixelFormat_e format, const uint8_t yuv[3])
{
    Picture picture(Info(width, height, format), Vzm::Pcr(1234));
    // Planes the format lacks have no buffer and are skipped. NV12 thus gets yuv[1] over its
    // interleaved chroma, and a packed format gets yuv[0] over everything.
    for (unsigned i = 0; i < Picture::CHANNELS; ++i)
        if (picture.GetChannel(i).HasBuffer())
            std::memset(picture.GetChannel(i).Data(), yuv[i], picture.GetChannel(i).Length());
    return picture;
}

// Collects what the scaler puts out. The tests read `got` right after PutPicture without waiting,
// so they count on the output arriving before that call returns.
struct Pictures_t
{
    std::vector<Picture> got;
    void Put(const Picture& picture) { got.push_back(picture); }
};

// The same kind of collector for the encode chain, again read directly after PutPicture.
struct Units_t
{
    std::vector<Vzm::VideoAccessUnit> got;
    void Put(const Vzm::VideoAccessUnit& unit) { got.push_back(unit); }
};

bool AllBytes(const QW::CSlice<uint8_t>& plane, uint8_t value)
{
    for (size_t i = 0; i < plane.Length(); ++i)
        if (plane[i] != value)
            return false;
    // An empty plane counts as a mismatch, so a missing plane cannot pass as a correct one.
    return plane.Length() > 0;
}

TEST(PreviewScalerTest, TheFfmpegPluginScalesTheCaptureAndPlanarPicturesToTheSizeAsked)
{
    // Plug-ins go by name: "ffmpeg" is accepted, while an unknown name gives false here and a null
    // registrar from the factory.
    ASSERT_TRUE(Vzm::Plugin::Instance().Initialize("ffmpeg"));
    EXPECT_FALSE(Vzm::Plugin::Instance().Initialize("gstreamer"));
    const auto registrar = Vzm::PluginFactory<Vzm::PictureScaler>::Instance().GetRegistrar("ffmpeg");
    ASSERT_NE(registrar, nullptr);
    EXPECT_EQ(Vzm::PluginFactory<Vzm::PictureScaler>::Instance().GetRegistrar("none"), nullptr);
    std::unique_ptr<Vzm::PictureScaler> scaler = registrar->Create();
    Pictures_t out;
    scaler->SubscribePicture(QW::MakeFunctor(&out, &Pictures_t::Put));

    const uint8_t grey[3] = {0x80, 0x40, 0xC0};
    // Without an output size and format the scaler refuses the picture instead of passing it on
    // unscaled.
    EXPECT_FALSE(scaler->PutPicture(Solid(1920, 1080, PictureInfo_t::PIXEL_FORMAT_I422, grey)))
        << "no output yet";
    ASSERT_TRUE(scaler->SetOutput(640, 360, PictureInfo_t::PIXEL_FORMAT_I422, false, 0));
    ASSERT_TRUE(scaler->PutPicture(Solid(1920, 1080, PictureInfo_t::PIXEL_FORMAT_I422, grey)));
    ASSERT_EQ(out.got.size(), 1u);
    // Size and format come from SetOutput, the frame rate and time stamp from the source picture.
    const std::shared_ptr<const PictureInfo_t> info = out.got[0].GetInfo();
    EXPECT_EQ(info->width, 640u);
    EXPECT_EQ(info->height, 360u);
    EXPECT_EQ(info->pixelFormat.format, PictureInfo_t::PIXEL_FORMAT_I422);
    EXPECT_EQ(info->frameRateNum, 60u);
    EXPECT_EQ(out.got[0].GetPts().GetBase(), 1234u);
    // A plane of one value stays that value however its samples are weighted, so exact comparison
    // is possible. Three different values also show that no planes were swapped.
    EXPECT_TRUE(AllBytes(out.got[0].GetChannel(0), 0x80));
    EXPECT_TRUE(AllBytes(out.got[0].GetChannel(1), 0x40));
    EXPECT_TRUE(AllBytes(out.got[0].GetChannel(2), 0xC0));

    // The capture's own layout: a luma byte, then Cb on even and Cr on odd pixels, lines 16 bytes
    // apart with padding behind the six pixels.
    std::vector<uint8_t> bytes(16 * 2, 0xEE);
    // Six pixels of two bytes use 12 of the 16 bytes of a line; the other four stay 0xEE. A reader
    // that ignored the line size would take them for the start of the second line, and the checks
    // for solid planes would fail.
    for (size_t line = 0; line < 2; ++line)
        for (size_t x = 0; x < 6; ++x)
        {
            bytes[line * 16 + 2 * x] = 0x70;
            bytes[line * 16 + 2 * x + 1] = (x % 2 == 0) ? 0x30 : 0xB0;
        }
    // 32 bytes make exactly two lines of 16; the three-line picture at the end reuses this buffer
    // to overrun it.
    QW::CSlice<uint8_t> planes[3] = {QW::CSlice<uint8_t>::Copy(bytes.data(), bytes.size()), {}, {}};
    const uint32_t lineSizes[3] = {16, 0, 0};
    // The size equals the source's, so this is a change of layout: the three Cb and three Cr
    // samples of each line widen to six each.
    ASSERT_TRUE(scaler->SetOutput(6, 2, PictureInfo_t::PIXEL_FORMAT_I444, false, 0));
    ASSERT_TRUE(scaler->PutPicture(
        Picture(Info(6, 2, PictureInfo_t::PIXEL_FORMAT_CAPTURE), Vzm::Pcr(), planes, lineSizes)));
    ASSERT_EQ(out.got.size(), 2u);
    EXPECT_TRUE(AllBytes(out.got[1].GetChannel(0), 0x70));
    EXPECT_TRUE(AllBytes(out.got[1].GetChannel(1), 0x30));
    EXPECT_TRUE(AllBytes(out.got[1].GetChannel(2), 0xB0));

    // What the scaler cannot make or read puts nothing out.
    EXPECT_FALSE(scaler->SetOutput(0, 360, PictureInfo_t::PIXEL_FORMAT_I422, false, 0));
    EXPECT_FALSE(scaler->PutPicture(Solid(64, 64, PictureInfo_t::PIXEL_FORMAT_I422, grey)));
    // The capture layout can be read, as above, but not produced.
    EXPECT_FALSE(scaler->SetOutput(64, 64, PictureInfo_t::PIXEL_FORMAT_CAPTURE, false, 0));
    // A valid output is set again first, so that the refusals below are due to the pictures and
    // not to a missing output.
    ASSERT_TRUE(scaler->SetOutput(64, 64, PictureInfo_t::PIXEL_FORMAT_I422, false, 0));
    EXPECT_FALSE(scaler->PutPicture(Solid(64, 64, PictureInfo_t::PIXEL_FORMAT_NV12, grey)));
    const uint32_t shortLines[3] = {8, 0, 0};  // lines shorter than six pixels of two bytes
    // Six pixels need 12 bytes, more than the 8 given for a line.
    EXPECT_FALSE(scaler->PutPicture(
        Picture(Info(6, 2, PictureInfo_t::PIXEL_FORMAT_CAPTURE), Vzm::Pcr(), planes, shortLines)));
    EXPECT_FALSE(scaler->PutPicture(
        Picture(Info(6, 3, PictureInfo_t::PIXEL_FORMAT_CAPTURE), Vzm::Pcr(), planes, lineSizes)))
        << "three lines of 16 bytes do not fit in 32";
    // Still the two pictures from the successful calls; no refused one reached the subscriber.
    EXPECT_EQ(out.got.size(), 2u);
}

TEST(PreviewJpegTest, EachPictureBecomesOneJpegFileThatFfmpegReads)
{
    TestSupport::CTempFolder folder;
    Vzm::VideoEncodeChain chain;
    Units_t units;
    chain.SubscribeAccessUnit(QW::MakeFunctor(&units, &Units_t::Put));
    // 0xF0 is 240, the upper end of studio-range chroma, so the colour tests the edge of the range
    // and not just its middle.
    const uint8_t colour[3] = {0x29, 0xF0, 0x6E};
    // PutPicture of the chain reports nothing back, so a dropped picture shows only as a missing
    // unit.
    chain.PutPicture(Solid(64, 32, PictureInfo_t::PIXEL_FORMAT_I422, colour));
    EXPECT_TRUE(units.got.empty()) << "not configured";
    EXPECT_FALSE(chain.Configure({Vzm::VideoEncodeChain::CODEC_NONE, 0}));
    ASSERT_TRUE(chain.Configure({Vzm::VideoEncodeChain::CODEC_JPEG, 0}));

    struct Case_t
    {
        PictureInfo_t::PixelFormat_e format;
        uint64_t width;
        uint64_t height;
        // The "yuvj" names are ffmpeg's for full-range YUV, the range JPEG files use.
        const char* pixFmt;
    };
    const Case_t cases[] = {
        {PictureInfo_t::PIXEL_FORMAT_I422, 640, 360, "yuvj422p"},
        {PictureInfo_t::PIXEL_FORMAT_I420, 500, 282, "yuvj420p"},
        {PictureInfo_t::PIXEL_FORMAT_I444, 321, 201, "yuvj444p"},
        {PictureInfo_t::PIXEL_FORMAT_YUYV, 33, 17, "yuvj422p"},
    };
    for (const Case_t& c : cases)
    {
        // Emptied for each case, so that a count of 1 means one unit for this picture.
        units.got.clear();
        Picture picture = Solid(c.width, c.height, c.format, colour);
        // YUYV has a single plane, which Solid filled with the luma value alone; the chroma bytes
        // are put in here.
        if (c.format == PictureInfo_t::PIXEL_FORMAT_YUYV)
        {
            uint8_t* p = picture.GetChannel(0).Data();
            // Each group of four bytes is Y, Cb, Y, Cr for two pixels. A width of 33 rounds up to
            // 17 pairs, so a line has 68 bytes and the groups stay aligned from line to line.
            for (size_t i = 0; i + 3 < picture.GetChannel(0).Length(); i += 4)
            {
                p[i] = p[i + 2] = colour[0];
                p[i + 1] = colour[1];
                p[i + 3] = colour[2];
            }
        }
        chain.PutPicture(picture);
        ASSERT_EQ(units.got.size(), 1u) << c.pixFmt;
        EXPECT_EQ(units.got[0].GetPts().GetBase(), 1234u);
        EXPECT_EQ(units.got[0].GetCodecInfo().codec, Vzm::VideoCodecInfo_t::CODEC_JPEG);
        const std::filesystem::path file = folder.Path() / "picture.jpeg";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before ffprobe opens it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(units.got[0].GetData()),
                   std::streamsize(units.got[0].GetSize()));
        const TestSupport::PictureProbe_t probe = TestSupport::ProbePicture(file);
        EXPECT_EQ(probe.codec, "mjpeg");
        EXPECT_EQ(probe.pixFmt, c.pixFmt);
        // The odd sizes 321 x 201 and 33 x 17 must come back as they are, not rounded up to whole
        // chroma blocks.
        EXPECT_EQ(probe.width, int(c.width));
        EXPECT_EQ(probe.height, int(c.height));
        // The colour comes back in studio range within the coding's rounding.
        const std::string yuv = TestSupport::DecodePicture444(file);
        // Decoded to 4:4:4, the three planes have full size whatever the file's subsampling, hence
        // three bytes per pixel.
        ASSERT_EQ(yuv.size(), size_t(c.width * c.height * 3));
        for (unsigned plane = 0; plane < 3; ++plane)
        {
            // Takes the second pixel of the second line in each plane. The cast matters where char
            // is signed: 0xF0 would otherwise read as -16.
            const int got = static_cast<uint8_t>(yuv[plane * c.width * c.height + c.width + 1]);
            EXPECT_NEAR(got, colour[plane], 2) << c.pixFmt << " plane " << plane;
        }
    }

    // Pictures the chain cannot code give no unit.
    units.got.clear();
    chain.PutPicture(Solid(64, 32, PictureInfo_t::PIXEL_FORMAT_NV12, colour));
    chain.PutPicture(Picture());
    // A 16 x 16 I422 picture needs 256 bytes of luma and 128 of each chroma, but each slice has
    // 16; the line sizes alone look right. The chain has to compare them with the buffer lengths
    // before reading.
    QW::CSlice<uint8_t> tiny[3] = {QW::CSlice<uint8_t>(16), QW::CSlice<uint8_t>(16), QW::CSlice<uint8_t>(16)};
    const uint32_t lines[3] = {16, 8, 8};
    chain.PutPicture(Picture(Info(16, 16, PictureInfo_t::PIXEL_FORMAT_I422), Vzm::Pcr(), tiny, lines));
    EXPECT_TRUE(units.got.empty());
}

TEST(PreciseSchedulerTest, EventsRunAtTheirTimeInOrderOnTheManualClock)
{
    // Time stands still under this scope until AdvanceUs moves it, which lets the expected clock
    // values below be exact.
    QW::Clock::CManualScope clock;
    Vzm::PreciseScheduler& scheduler = Vzm::PreciseScheduler::GetInstance();
    // Records each call with the clock at that moment. The calls arrive while the test thread
    // polls Count, hence the mutex around the vector.
    struct Ran_t
    {
        std::mutex mutex;
        std::vector<std::pair<uint64_t, uint64_t>> calls;  // (argument, clock)
        void Call(uint64_t at)
        {
            std::lock_guard<std::mutex> hold(mutex);
            calls.emplace_back(at, QW::Time::GetTicks1M());
        }
        size_t Count()
        {
            std::lock_guard<std::mutex> hold(mutex);
            return calls.size();
        }
    } ran;
    // Waits in real time on steady_clock, since the manual clock does not move by itself. After 10
    // seconds it gives up, so a lost event fails the test instead of hanging it.
    const auto waitFor = [&](size_t count)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ran.Count() < count && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        return ran.Count() >= count;
    };
    const uint64_t now = QW::Time::GetTicks1M();
    const QW::CFunctor<void(uint64_t)> call = QW::MakeFunctor(&ran, &Ran_t::Call);
    // Scheduled out of order, the latest first, so running them in order of insertion would fail.
    scheduler.ScheduleEvent(call, now + 500);
    scheduler.ScheduleEvent(call, now + 100);
    scheduler.ScheduleEvent(call, now - 1);
    ASSERT_TRUE(waitFor(1)) << "a time that has passed runs at once";
    // The passed event is gone from the pending ones, and the earliest of the rest is next, though
    // it was added after the one at now + 500.
    EXPECT_EQ(scheduler.GetPending().nextDueUs, now + 100);
    // Stops one microsecond short of the due time; an event that ran here would record now + 99
    // and break the final comparison.
    QW::Clock::AdvanceUs(99);
    QW::Clock::AdvanceUs(1);
    // The second call has to be recorded before the clock moves on, or it could note now + 500
    // instead of now + 100.
    ASSERT_TRUE(waitFor(2));
    QW::Clock::AdvanceUs(400);
    ASSERT_TRUE(waitFor(3));
    // Read as soon as the third call is recorded, so an event is expected to leave the pending
    // ones before its call is made.
    EXPECT_EQ(scheduler.GetPending().count, 0u);
    const std::vector<std::pair<uint64_t, uint64_t>> expected = {
        {now - 1, now}, {now + 100, now + 100}, {now + 500, now + 500}};
    EXPECT_EQ(ran.calls, expected);
}
}  // namespace
