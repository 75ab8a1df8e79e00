/*
 * Checks the VCU encoder engine from its configuration to its published output: the settings it
 * passes to the codec library, the buffers it lends to the capture side, and the fragments and
 * access units it delivers. The engine builds its context on a thread of its own, so a test
 * configures it and waits for the log line about the context before it looks at settings or
 * requests pictures. Some tests send pictures through the whole engine, two of them on to ffprobe
 * for a frame count, while others call the encoding callback directly with hand-made stream
 * buffers.
 */
#include "VcuAvcHevcEncoders.h"
#include "VcuEncoder.h"
#include "VcuPictureInfo_t.h"
#include "VcuPictures.h"

#include "../../support/CommandRun.h"
#include "../../support/TempFolder.h"
#include "../LogCapture.h"

#include "Path.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// libx265 keeps one allocation once its last encoder is closed.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its C name. The pattern covers only leaks whose call stack
    // passes through that library, so leaks elsewhere are still reported.
    return "leak:libx265.so\n";
}

namespace
{
using Info = Vzm::VideoCodecInfo_t;
using Pixel = Vzm::PictureInfo_t;

constexpr uint64_t WIDTH = 1280;
constexpr uint64_t HEIGHT = 720;

// What the receivers of an engine get, in order.
class CReceiver
{
public:
    // The bytes are copied, because the stream buffer behind a fragment goes back to the encoder
    // after publication. The lock is needed since the engine can deliver on its own threads while
    // a test reads.
    void OnFragment(const Vzm::Fragment& fragment)
    {
        std::lock_guard lock(m_Mutex);
        m_Fragments.push_back({std::string(reinterpret_cast<const char*>(fragment.GetData()), fragment.GetSize()),
                               fragment.GetPts()});
    }

    void OnAccessUnit(const Vzm::VideoAccessUnit& unit)
    {
        std::lock_guard lock(m_Mutex);
        m_Units.emplace_back(reinterpret_cast<const char*>(unit.GetData()), unit.GetSize());
        m_UnitPts.push_back(unit.GetPts());
        // Only access units wake a waiting test. Fragments and delays are recorded silently, so a
        // test that needs them waits for the unit they belong to.
        m_Changed.notify_all();
    }

    void OnDelay(uint64_t delay)
    {
        std::lock_guard lock(m_Mutex);
        m_Delays.push_back(delay);
    }

    bool WaitUnits(size_t count)
    {
        std::unique_lock lock(m_Mutex);
        // Returns false after 120 seconds without enough units, and at once if they are already
        // there.
        return m_Changed.wait_for(lock, std::chrono::seconds(120), [&] { return m_Units.size() >= count; });
    }

    void Attach(VcuEncoder& engine)
    {
        // The functors keep a plain pointer, so the receiver has to stay alive for as long as the
        // engine may deliver, or be unsubscribed first.
        engine.SubscribeFragment(VcuEncoder::FragmentFunctor_t(this, &CReceiver::OnFragment));
        engine.Subscribe(VcuEncoder::AccessUnitFunctor_t(this, &CReceiver::OnAccessUnit));
        engine.SubscribeDelay(VcuEncoder::DelayFunctor_t(this, &CReceiver::OnDelay));
    }

    struct Fragment_t
    {
        std::string bytes;
        Vzm::Pcr pts;
    };

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<Fragment_t> m_Fragments;
    std::vector<std::string> m_Units;
    std::vector<Vzm::Pcr> m_UnitPts;
    std::vector<uint64_t> m_Delays;
};

Pixel PictureInfo(uint64_t width, uint64_t height, uint32_t num, uint32_t den, Pixel::PixelFormat_e format)
{
    Pixel info;
    info.width = width;
    info.height = height;
    info.frameRateNum = num;
    info.frameRateDen = den;
    info.pixelFormat.format = format;
    return info;
}

// A template, so that the same values can fill either the plain framework configuration or the
// encoder's own type with its additional fields. Those fields keep their defaults here, and a test
// changes the ones it needs.
template <class Config>
Config Simple(Info::Profile_e profile, Info::Level_e level, uint32_t num = 60, uint32_t den = 1)
{
    Config config;
    config.targetBitrate = 8000000;
    config.maxBitrate = 8000000;
    config.profile = profile;
    config.level = level;
    config.pictureInfo = PictureInfo(WIDTH, HEIGHT, num, den, Pixel::PIXEL_FORMAT_NV12);
    return config;
}

// An engine on a board root with the codec and sync devices, and its log.
class VcuEncoderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Empty ordinary files under the scoped root are enough to stand for the devices. The test
        // without them shows that the engine then builds no context.
        std::filesystem::create_directories(m_Root("/dev"));
        for (const char* device : {VcuEncoder::VCU_ENC_DEVICE, SyncIpControlHal::SYNC_IP_DEVICE})
            std::ofstream(m_Root(device));
    }

    // Configures and waits for the encode thread to have built the context (or failed to).
    template <class Engine>
    void ConfigureAndWait(Engine& engine, const Vzm::VideoEncoder::VideoEncoderConfig_t& config,
                          Vcu::Codec_e codec = Vcu::CODEC_AVC)
    {
        // Each codec logs under its own name, so waiting on the wrong log would run into the
        // time-out.
        const LogCapture& log = codec == Vcu::CODEC_AVC ? m_Avc : m_Hevc;
        // The lines already there are counted first, so that on a second Configure() the wait is
        // for the new line and not satisfied by the old one. The text matches success and failure
        // alike; a test that cares which it was checks the log itself.
        const size_t before = Count(log, "Allocate VCU encoder context");
        engine.Configure(config);
        ASSERT_TRUE(log.WaitForLine("Allocate VCU encoder context", before + 1));
    }

    static size_t Count(const LogCapture& log, const std::string& part)
    {
        // Counts matching lines, not occurrences within a line.
        size_t count = 0;
        for (const std::string& line : log.Lines())
            count += line.find(part) != std::string::npos;
        return count;
    }

    static AL_TEncChanParam LastChannel()
    {
        // Reads the settings the library was last given, whichever engine gave them, so it is
        // meaningful only after ConfigureAndWait() on the engine under test.
        AL_TEncSettings settings;
        EXPECT_TRUE(AlTest::GetLastEncoderSettings(&settings));
        return settings.tChParam[0];
    }

    QW::Path::CScopedRoot m_Root;
    LogCapture m_Avc{"kvz.vcuavcencoder"};
    LogCapture m_Hevc{"kvz.vcuhevcencoder"};
};

TEST_F(VcuEncoderTest, SimpleModeDerivesTheCodingSettings)
{
    struct Case_t
    {
        const char* name;
        // The configuration is returned by pointer so that a VcuEncodeConfig_t keeps its own type
        // and fields when it is passed on as the framework's base type. Returned by value as the
        // base, it would lose them.
        std::function<std::unique_ptr<Vzm::VideoEncoder::VideoEncoderConfig_t>()> config;
        std::function<void(const AL_TEncChanParam&)> check;
    };
    const Case_t cases[] = {
        {"a plain framework configuration: encode mode 1",
         [] { return std::make_unique<Vzm::VideoEncoder::VideoEncoderConfig_t>(
                  Simple<Vzm::VideoEncoder::VideoEncoderConfig_t>(Info::PROFILE_AVC_HIGH, Info::LEVEL_4_1)); },
         [](const AL_TEncChanParam& ch) {
             EXPECT_EQ(ch.tGopParam.uGopLength, 120);
             EXPECT_EQ(ch.tGopParam.uFreqIDR, 120u);
             EXPECT_EQ(ch.tGopParam.uFreqRP, 120u);
             EXPECT_EQ(ch.tGopParam.eMode, AL_GOP_MODE_LOW_DELAY_P);
             EXPECT_EQ(ch.tGopParam.eGdrMode, AL_GDR_HORIZONTAL);
             EXPECT_EQ(ch.tRCParam.eRCMode, AL_RC_LOW_LATENCY);
             EXPECT_EQ(ch.uNumSlices, 8);
             EXPECT_EQ(ch.tRCParam.uFrameRate, 60);
             EXPECT_EQ(ch.tRCParam.uClkRatio, 1000);
             // The library takes the numbers of the H.264 standard: 100 is High profile and 41 is
             // level 4.1.
             EXPECT_EQ(ch.eProfile, 100);
             EXPECT_EQ(ch.uLevel, 41);
             EXPECT_EQ(ch.tRCParam.uCPBSize, 90000u);
             EXPECT_EQ(ch.tRCParam.uInitialRemDelay, 45000u);
             EXPECT_EQ(ch.tRCParam.uMaxPictureSize[SLICE_I], 2500000u);
             EXPECT_EQ(ch.tRCParam.iMinQP[SLICE_I], 0);
             EXPECT_TRUE(ch.bSubframeLatency);
             EXPECT_TRUE(ch.bPrefetch);
             EXPECT_EQ(ch.ePicFormat, 0x188u);
         }},
        {"encode mode 2",
         [] {
             auto config = std::make_unique<VcuEncodeConfig_t>(Simple<VcuEncodeConfig_t>(Info::PROFILE_AVC_HIGH, Info::LEVEL_4_1));
             config->encodeMode = 2;
             return config;
         },
         [](const AL_TEncChanParam& ch) {
             // With the same 60 Hz input, mode 2 halves the group length of mode 1, uses constant
             // bit rate and cuts the picture into 2 slices instead of 8.
             EXPECT_EQ(ch.tGopParam.uGopLength, 60);
             EXPECT_EQ(ch.tGopParam.uFreqIDR, 60u);
             EXPECT_EQ(ch.tRCParam.eRCMode, AL_RC_CBR);
             EXPECT_EQ(ch.tGopParam.eMode, AL_GOP_MODE_DEFAULT);
             EXPECT_EQ(ch.uNumSlices, 2);
             EXPECT_EQ(ch.tRCParam.uMaxPictureSize[SLICE_I], 25000000u);
         }},
        {"a 1001 rate keeps its clock ratio",
         [] { return std::make_unique<VcuEncodeConfig_t>(
                  Simple<VcuEncodeConfig_t>(Info::PROFILE_AVC_HIGH, Info::LEVEL_4_1, 60000, 1001)); },
         [](const AL_TEncChanParam& ch) {
             // 60000 / 1001 is 60 * 1000 / 1001, so the rate is passed as the whole number 60 and
             // the ratio 1001 carries the difference. A rate of 60 / 1 has the ratio 1000.
             EXPECT_EQ(ch.tRCParam.uFrameRate, 60);
             EXPECT_EQ(ch.tRCParam.uClkRatio, 1001);
         }},
        {"a profile the codec refuses becomes High 4:2:2, a refused level 5.2",
         [] { return std::make_unique<VcuEncodeConfig_t>(
                  Simple<VcuEncodeConfig_t>(Info::PROFILE_AVC_EXTENDED, Info::LEVEL_6)); },
         [](const AL_TEncChanParam& ch) {
             // 122 is the standard's number for High 4:2:2 and 52 stands for level 5.2.
             EXPECT_EQ(ch.eProfile, 122);
             EXPECT_EQ(ch.uLevel, 52);
         }},
        {"expert mode takes every field; a refused profile leaves the library's own",
         [] {
             auto config = std::make_unique<VcuEncodeConfig_t>(Simple<VcuEncodeConfig_t>(Info::PROFILE_AVC_EXTENDED, Info::LEVEL_4));
             // From here on the fields set below replace the derived values, for example 90 and 30
             // instead of one common length for group and IDR distance.
             config->expertModeState = true;
             config->gopLength = 90;
             config->freqIdr = 30;
             config->gopCtrlMode = 2;
             config->rateCtrlMode = 2;
             config->numSlices = 4;
             config->latencyMode = 5;
             config->codecUnitQpMode = 2;
             config->maxQpP = 45;
             return config;
         },
         [](const AL_TEncChanParam& ch) {
             EXPECT_EQ(ch.tGopParam.uGopLength, 90);
             EXPECT_EQ(ch.tGopParam.uFreqIDR, 30u);
             EXPECT_EQ(ch.tGopParam.eMode, AL_GOP_MODE_LOW_DELAY_B);
             EXPECT_EQ(ch.tRCParam.eRCMode, AL_RC_VBR);
             EXPECT_EQ(ch.uNumSlices, 4);
             // Latency mode 5 switches sub-frame latency off, while the plain configuration above
             // has it on.
             EXPECT_FALSE(ch.bSubframeLatency);
             // The one field codecUnitQpMode ends up in the table mode, and the control mode stays
             // 0.
             EXPECT_EQ(ch.eQpCtrlMode, 0);
             EXPECT_EQ(ch.eQpTableMode, 2);
             EXPECT_EQ(ch.tRCParam.iMaxQP[SLICE_P], 45);
             // The expected values come from the library itself, so the check holds whatever its
             // defaults are. The level stays at the default along with the refused profile.
             AL_TEncSettings defaults;
             AL_Settings_SetDefaults(&defaults);
             EXPECT_EQ(ch.eProfile, defaults.tChParam[0].eProfile);
             EXPECT_EQ(ch.uLevel, defaults.tChParam[0].uLevel);
         }},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new engine for each case, so that no setting carries over from the one before.
        VcuEncoder engine(Vcu::CODEC_AVC);
        ConfigureAndWait(engine, *c.config());
        c.check(LastChannel());
    }
    // The log gives the framework's own profile and level numbers, not those of the standard: 13
    // here is what reaches the library as 122. Expert mode does not substitute a profile, so the
    // line appears once although two cases use the refused one.
    EXPECT_EQ(Count(m_Avc, "DEBUG Profile 10 not valid. Set profile to 13"), 1u);
    EXPECT_EQ(Count(m_Avc, "DEBUG Level 22 not valid. Set level to 21"), 1u);
    EXPECT_EQ(Count(m_Avc, "Allocate VCU encoder context success"), 5u);
    // 392 is 0x188, the picture format, and 100 and 41 are profile and level. Two cases share
    // these values, the plain configuration and the 1001 rate; encode mode 2 differs in its slices
    // and the refused profile in profile and level.
    EXPECT_EQ(Count(m_Avc, "DEBUG chan: 392 8 100 41 8 1"), 2u) << "all six values";
    EXPECT_EQ(Count(m_Avc, "DEBUG gop: 120 120 0 8 3 120"), 2u);
}

TEST_F(VcuEncoderTest, HevcFourTwoTwoBelowUhdSwitchesPrefetchOff)
{
    struct Case_t
    {
        Vcu::Codec_e codec;
        Info::Profile_e profile;
        bool prefetch;
    };
    // Both cases use the same NV16 format and size and must reach the library with the same
    // picture format, so the difference in prefetch comes from the codec and its profile.
    for (const Case_t c : {Case_t{Vcu::CODEC_HEVC, Info::PROFILE_HEVC_MAIN422_10, false},
                           Case_t{Vcu::CODEC_AVC, Info::PROFILE_AVC_HIGH422, true}})
    {
        VcuEncoder engine(c.codec);
        auto config = Simple<VcuEncodeConfig_t>(c.profile, Info::LEVEL_5_1);
        config.pictureInfo.pixelFormat.format = Pixel::PIXEL_FORMAT_NV16;
        ConfigureAndWait(engine, config, c.codec);
        EXPECT_EQ(LastChannel().bPrefetch, c.prefetch);
        EXPECT_EQ(LastChannel().ePicFormat, 0x288u);
    }
    EXPECT_EQ(Count(m_Hevc, "DEBUG The vcu create will be failure when enable frame buffer, diable frame buffer to avoid error."), 1u);
    EXPECT_EQ(Count(m_Avc, "diable frame buffer"), 0u);
}

TEST_F(VcuEncoderTest, HdrMetadataTurnsOnItsSeisAndTheBt2020PqColourDescription)
{
    VcuEncoder engine(Vcu::CODEC_HEVC);
    auto config = Simple<VcuEncodeConfig_t>(Info::PROFILE_HEVC_MAIN10, Info::LEVEL_5_1);
    config.pictureInfo.pixelFormat.format = Pixel::PIXEL_FORMAT_P010;
    // Only the content light level is given, yet both SEI messages, mastering display and light
    // level, are expected to be on.
    config.hdr10Meta.hasContentLightLevel = true;
    config.hdr10Meta.maxCll = 1000;
    config.hdr10Meta.maxFall = 400;
    ConfigureAndWait(engine, config, Vcu::CODEC_HEVC);
    AL_TEncSettings settings;
    ASSERT_TRUE(AlTest::GetLastEncoderSettings(&settings));
    EXPECT_EQ(settings.uEnableSEI & (AL_SEI_MDCV | AL_SEI_CLL), AL_SEI_MDCV | AL_SEI_CLL);
    EXPECT_EQ(settings.eColourDescription, AL_COLOUR_DESC_BT_2020);
    // These are the code points of the video standards: 16 is the PQ transfer function and 9 the
    // BT.2020 matrix with non-constant luminance. ffprobe reports the same two below as smpte2084
    // and bt2020nc.
    EXPECT_EQ(settings.eTransferCharacteristics, 16u);
    EXPECT_EQ(settings.eColourMatrixCoeffs, 9u);
    EXPECT_EQ(settings.tChParam[0].uSrcBitDepth, 10);
    EXPECT_EQ(Count(m_Hevc, "INFO Enable HDR10 with SEI flag: 18"), 1u);

    // ffprobe reads the colour description from a coded captured frame.
    CReceiver receiver;
    // Only access units are subscribed here, since they hold the plain coded stream without the
    // time stamp marker that goes out as a fragment.
    engine.Subscribe(VcuEncoder::AccessUnitFunctor_t(&receiver, &CReceiver::OnAccessUnit));
    engine.Start();
    // The buffer goes in as it was handed out. Its content does not matter, because only the
    // stream's description is read afterwards.
    engine.PutPicture(engine.RequestPicture());
    // The flush brings out what the coder holds.
    engine.Drain();
    ASSERT_TRUE(receiver.WaitUnits(1));
    TestSupport::CTempFolder scratch;
    const std::filesystem::path file = scratch.Path() / "hdr.hevc";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // ffprobe opens it.
    std::ofstream(file, std::ios::binary) << receiver.m_Units.front();
    const auto result = TestSupport::RunCommand({"ffprobe", "-v", "error", "-show_entries",
                                                 "stream=pix_fmt,color_space,color_transfer,color_primaries", "-of",
                                                 "default=nw=1", file.string()},
                                                scratch.Path());
    EXPECT_EQ(result.out, "pix_fmt=yuv420p10le\ncolor_space=bt2020nc\ncolor_transfer=smpte2084\ncolor_primaries=bt2020\n");
}

TEST_F(VcuEncoderTest, RequestsHandOutSourceBuffersAndDrainOnAStoppedEngineKeepsTheContext)
{
    VcuEncoder engine(Vcu::CODEC_AVC);
    // Two requests without a context both give an empty picture, but the error is logged for the
    // first only, so a capture side that keeps asking does not flood the log.
    EXPECT_TRUE(engine.RequestPicture().IsEmpty()) << "no context yet";
    EXPECT_TRUE(engine.RequestPicture().IsEmpty());
    EXPECT_EQ(Count(m_Avc, "ERROR Request VCU encoder buffer failed: source buffers not ready"), 1u) << "logged once";
    ConfigureAndWait(engine, Simple<VcuEncodeConfig_t>(Info::PROFILE_AVC_HIGH, Info::LEVEL_4_1));

    // The engine was configured but not started, so Drain() has nothing to flush. It must return
    // without a request in the log and leave the context usable, which the next request proves.
    engine.Drain();
    EXPECT_EQ(Count(m_Avc, "VcuEncoder::Drain Requested"), 0u);
    const Vzm::Picture picture = engine.RequestPicture();
    ASSERT_FALSE(picture.IsEmpty()) << "the context is still there";
    const auto* info = dynamic_cast<const VcuPictureInfo_t*>(picture.GetInfo().get());
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->pixelFormat.hwFrame);
    EXPECT_EQ(info->width, WIDTH);
    EXPECT_EQ(info->fourCC, AL_FOURCC('N', 'V', '1', '2'));
    EXPECT_EQ(info->lumaPitch, 1280u);
    EXPECT_EQ(info->chromaPitch, 1280u);
    EXPECT_NE(info->lumaPhysAddr, 0u);
    // The chroma plane follows the luma plane directly: 1280 * 720 puts it 921600 bytes further
    // on, with no padding lines between them.
    EXPECT_EQ(info->chromaPhysAddr, info->lumaPhysAddr + 1280u * 720u);
    EXPECT_GE(info->dmaBufFd, 0);
}

TEST_F(VcuEncoderTest, AWithdrawnPoolEndsNeitherTheCaptureNorTheEncodeThread)
{
    VcuEncoder engine(Vcu::CODEC_AVC);
    // Set before Configure(), so that the failure is waiting when the pool of the new context is
    // first used.
    AlTest::FailPoolAllocations("input", 1);
    ConfigureAndWait(engine, Simple<VcuEncodeConfig_t>(Info::PROFILE_AVC_HIGH, Info::LEVEL_4_1));
    // On the capture side the exception reaches the caller, whereas the encode thread catches it
    // and logs a warning.
    EXPECT_THROW(engine.RequestPicture(), bufpool_decommited_error);

    // A software picture finds no source buffer: the encode thread logs it and goes on.
    engine.Start();
    engine.PutPicture(Vzm::Picture(std::make_shared<Pixel>(PictureInfo(WIDTH, HEIGHT, 60, 1, Pixel::PIXEL_FORMAT_NV12)),
                                   Vzm::Pcr()));
    ASSERT_TRUE(m_Avc.WaitForLine("WARN VcuEncoder::Encode() bufpool_decommited_error"));
    // The context is built by the encode thread, so a second success in the log shows that the
    // thread survived the exception. The new context also brings a new pool, from which a request
    // succeeds again.
    ConfigureAndWait(engine, Simple<VcuEncodeConfig_t>(Info::PROFILE_AVC_HIGH, Info::LEVEL_4_1));
    EXPECT_EQ(Count(m_Avc, "Allocate VCU encoder context success"), 2u);
    EXPECT_FALSE(engine.RequestPicture().IsEmpty());
}

TEST_F(VcuEncoderTest, ACapturedFrameIsAnnouncedToTheSyncIpAndItsTimeStampsOpenItsAccessUnit)
{
    // The record of announced buffers is shared by the whole process, so it is cleared before and
    // after this test.
    XvfbsyncTest::Reset();
    CReceiver receiver;
    VcuEncoder engine(Vcu::CODEC_AVC);
    receiver.Attach(engine);
    auto config = Simple<VcuEncodeConfig_t>(Info::PROFILE_AVC_HIGH, Info::LEVEL_4_1);
    config.syncIpState = true;
    ConfigureAndWait(engine, config);
    engine.Start();
    Vzm::Picture picture = engine.RequestPicture();
    // A picture gives out its information as const. The cast lets the test write the time stamps
    // as a capture stage would, and this has to happen before the picture is put in.
    auto info = std::const_pointer_cast<VcuPictureInfo_t>(GetVcuPicInfoFromHwPicture(picture));
    ASSERT_NE(info, nullptr);
    info->frameTsSec = 12;
    info->frameTsNsec = 345;
    info->frameTs90k = 6789;
    info->pts27M = 27000000ull * 12;
    engine.PutPicture(picture);
    // The test lets go of the picture and its information, so that it does not keep the source
    // buffer from returning to the pool.
    picture = Vzm::Picture();
    info.reset();
    ASSERT_TRUE(receiver.WaitUnits(1));
    engine.Drain();

    const auto added = XvfbsyncTest::AddedBuffers();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].width, 1280u);
    EXPECT_EQ(added[0].fourcc, AL_FOURCC('N', 'V', '1', '2'));
    EXPECT_EQ(added[0].planes[0].pitch, 1280u);
    // The lock stays held to the end of the test, as the marker below is a reference into the
    // vector and would dangle if a further fragment made it grow.
    std::lock_guard lock(receiver.m_Mutex);
    ASSERT_FALSE(receiver.m_Fragments.empty());
    const std::string& marker = receiver.m_Fragments.front().bytes;
    ASSERT_EQ(marker.size(), 32u);
    // Bytes 8 to 19 are three big-endian words: the nanoseconds 345 as 0x159, the seconds 12 as
    // 0x0C and the 90 kHz stamp 6789 as 0x1A85.
    EXPECT_EQ(marker.substr(8, 12), std::string("\0\0\x01\x59\0\0\0\x0c\0\0\x1a\x85", 12));
    // Twelve seconds are 324000000 ticks at 27 MHz, and dividing by 300 gives 1080000 ticks at 90
    // kHz. The marker and the access unit carry the same stamp.
    EXPECT_EQ(receiver.m_Fragments.front().pts, Vzm::Pcr(27000000ull * 12 / 300));
    EXPECT_EQ(receiver.m_UnitPts.front(), Vzm::Pcr(27000000ull * 12 / 300));
    EXPECT_EQ(receiver.m_Fragments.back().bytes, "") << "the frame's end";
    XvfbsyncTest::Reset();
}

TEST_F(VcuEncoderTest, WithoutInputBlockingAFullQueueDropsPictures)
{
    VcuEncoder engine(Vcu::CODEC_AVC);
    auto config = Simple<VcuEncodeConfig_t>(Info::PROFILE_AVC_HIGH, Info::LEVEL_4_1);
    config.pictureInfo.width = 320;
    config.pictureInfo.height = 240;
    ConfigureAndWait(engine, config);
    engine.Start();
    // Every source buffer held by the capture side: the encode thread waits for one with the
    // first software picture, and the queue behind it fills up.
    std::vector<Vzm::Picture> held;
    for (uint32_t i = 0; i < VcuEncoder::SRC_BUFFER_NUM; ++i)
        held.push_back(engine.RequestPicture());
    // With blocking left on, PutPicture() could wait for room in the queue while this same thread
    // holds the buffers that would make room.
    engine.AllowInputBlocking(false);
    const auto small = std::make_shared<Pixel>(PictureInfo(320, 240, 60, 1, Pixel::PIXEL_FORMAT_NV12));
    // One picture may be with the encode thread and MAX_QUEUE_SIZE in the queue, which leaves at
    // least one to drop. If the thread has not yet taken the first, two are dropped, hence the
    // check for one or more.
    for (size_t i = 0; i < VcuEncoder::MAX_QUEUE_SIZE + 2; ++i)
        engine.PutPicture(Vzm::Picture(small, Vzm::Pcr()));
    EXPECT_GE(Count(m_Avc, "WARN PutPicture()274: VcuEncoder:: dropping picture"), 1u);
    // The buffers go back to the pool, so the encode thread waiting for one can go on before the
    // engine is destroyed.
    held.clear();
}

TEST(VcuEncoderDevices, WithoutTheCodecDeviceNothingReachesTheLibrary)
{
    // This test does not use the fixture, so the root holds no device files at all.
    QW::Path::CScopedRoot root;
    LogCapture log("kvz.vcuhevcencoder");
    VcuEncoder engine(Vcu::CODEC_HEVC);
    EXPECT_TRUE(log.WaitForLine("ERROR VCU DMA alloc failed"));
    engine.Configure(Simple<VcuEncodeConfig_t>(Info::PROFILE_HEVC_MAIN, Info::LEVEL_4_1));
    ASSERT_TRUE(log.WaitForLine("ERROR Allocate VCU encoder context failed"));
    EXPECT_TRUE(engine.RequestPicture().IsEmpty());
}

// A stream buffer as the library returns it: the bytes at their offsets and the sections.
struct StreamBuffer_t
{
    AL_TBuffer* buffer;

    // A start near the end makes the sections run past it. The bytes wrap to the front, while each
    // section is recorded with its wrapped offset and full length, so the engine has to notice the
    // split itself.
    StreamBuffer_t(size_t size, const std::vector<std::pair<std::vector<uint8_t>, uint32_t>>& sections, uint32_t start = 0)
    {
        buffer = AL_Buffer_Create_And_Allocate(AL_GetDefaultAllocator(), size, nullptr);
        // The test's own reference, which keeps the buffer readable after the callback. It makes
        // the counts checked later 1 for a buffer nobody else holds and 2 for one given back to
        // the encoder.
        AL_Buffer_Ref(buffer);
        auto* meta = AL_StreamMetaData_Create(VcuEncoder::MAX_STREAM_SECTIONS);
        uint32_t at = start;
        for (const auto& [bytes, flags] : sections)
        {
            for (size_t i = 0; i < bytes.size(); ++i)
                buffer->data[(at + i) % size] = bytes[i];
            AL_StreamMetaData_AddSection(meta, at % uint32_t(size), uint32_t(bytes.size()), flags);
            at += uint32_t(bytes.size());
        }
        AL_Buffer_AddMetaData(buffer, meta);
    }
    ~StreamBuffer_t() { AL_Buffer_Unref(buffer); }
};

class VcuPublicationTest : public VcuEncoderTest
{
protected:
    void SetUp() override
    {
        // The base sets up the device files, which must exist before the engine is built.
        VcuEncoderTest::SetUp();
        m_Engine = std::make_unique<VcuEncoder>(Vcu::CODEC_AVC);
        m_Receiver.Attach(*m_Engine);
        // The content of the source buffer is not looked at here. It serves as the carrier of the
        // time stamp metadata, so 16 bytes are enough.
        m_Source = AL_Buffer_Create_And_Allocate(AL_GetDefaultAllocator(), 16, nullptr);
        AL_Buffer_Ref(m_Source);
    }
    void TearDown() override
    {
        // The engine is destroyed here and not with the members, because m_Receiver is declared
        // after it and would otherwise go first. The source buffer is released only once the
        // engine is gone.
        m_Engine.reset();
        AL_Buffer_Unref(m_Source);
    }

    void Configure(bool syncIp)
    {
        auto config = Simple<VcuEncodeConfig_t>(Info::PROFILE_AVC_HIGH, Info::LEVEL_4_1);
        config.syncIpState = syncIp;
        ConfigureAndWait(*m_Engine, config);
        // The callback tests need a real encoder behind the engine, both to inject an error into
        // and to give stream buffers back to.
        ASSERT_NE(AlTest::GetLastEncoder(), nullptr);
    }

    void AddPts(uint32_t sec, uint32_t nsec, uint64_t pts90k, uint64_t pts27M)
    {
        AL_TPtsMetaData* pts = AL_PtsMetaData_Create();
        pts->sec = sec;
        pts->nsec = nsec;
        pts->pts90k = pts90k;
        pts->pts27M = pts27M;
        AL_Buffer_AddMetaData(m_Source, pts);
    }

    std::unique_ptr<VcuEncoder> m_Engine;
    CReceiver m_Receiver;
    AL_TBuffer* m_Source = nullptr;
};

std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// In H.264 the low five bits of the byte after the start code give the unit type: 0x67 is 7, 0x68
// is 8 and 0x65 is 5, an IDR slice. The lengths 8, 6 and 9 matter as well, since the wrapping test
// below places its split by them.
const std::vector<uint8_t> SPS = {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x29};
const std::vector<uint8_t> PPS = {0, 0, 0, 1, 0x68, 0xEE};
const std::vector<uint8_t> SLICE = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21, 0x43};

TEST_F(VcuPublicationTest, AnAccessUnitOpensWithTheMarkerAndClosesWithAnEmptyFragment)
{
    Configure(false);
    // Each byte of the seconds, nanoseconds and 90 kHz stamp is different, so a swapped byte or
    // field would show in the marker.
    AddPts(0x01020304, 0x0A0B0C0D, 0x11223344, 27000000ull * 7 + 123);
    StreamBuffer_t stream(4096, {{SPS, AL_SECTION_CONFIG_FLAG},
                                 {PPS, AL_SECTION_CONFIG_FLAG},
                                 {{}, 0},
                                 {SLICE, 0},
                                 {{0, 0, 0, 1, 0x0C, 0x12, 0xFF, 0x00, 0x00, 0x80}, AL_SECTION_APP_FILLER_FLAG},
                                 {{}, AL_SECTION_END_FRAME_FLAG}});
    // The callback is called directly, and the results are read right after it without waiting,
    // since the fragments and the unit are delivered before it returns.
    VcuEncoder::EncodingCallback(m_Engine.get(), stream.buffer, m_Source, 0);

    // A 27 MHz stamp splits into a base in units of 300 ticks and a remainder. Seven seconds are
    // 189000000 ticks, which divide evenly into 630000, so the extension is exactly 123.
    const Vzm::Pcr frameTs(27000000ull * 7 / 300, 123);
    // The nanoseconds come before the seconds, then the 90 kHz stamp, all with the high byte
    // first. Zero bytes fill the marker up to its 32 bytes.
    const std::vector<uint8_t> marker = {0x00, 0x00, 0x01, 0x0C, 0xAB, 0xCD, 0xEF, 0x80, 0x0A, 0x0B, 0x0C,
                                         0x0D, 0x01, 0x02, 0x03, 0x04, 0x11, 0x22, 0x33, 0x44, 0,    0,
                                         0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
    const std::vector<uint8_t> filler = {0, 0, 0, 1, 0x0C, 0x12, 0xFF, 0xFF, 0xFF, 0x80};
    // The marker, the two parameter sets, the slice, the filler and the closing empty fragment
    // make six. The empty section without an end flag gives none.
    ASSERT_EQ(m_Receiver.m_Fragments.size(), 6u);
    EXPECT_EQ(m_Receiver.m_Fragments[0].bytes, Text(marker));
    EXPECT_EQ(m_Receiver.m_Fragments[0].pts, frameTs);
    EXPECT_EQ(m_Receiver.m_Fragments[1].bytes, Text(SPS));
    EXPECT_EQ(m_Receiver.m_Fragments[2].bytes, Text(PPS));
    EXPECT_EQ(m_Receiver.m_Fragments[3].bytes, Text(SLICE));
    EXPECT_FALSE(m_Receiver.m_Fragments[3].pts.IsValid()) << "not the last section";
    EXPECT_EQ(m_Receiver.m_Fragments[4].bytes, Text(filler)) << "the filler completed";
    EXPECT_EQ(m_Receiver.m_Fragments[5].bytes, "") << "the end of the frame";
    EXPECT_EQ(m_Receiver.m_Fragments[5].pts, frameTs);
    ASSERT_EQ(m_Receiver.m_Units.size(), 1u);
    // The access unit joins the sections without the marker, so a receiver of whole units gets a
    // plain stream.
    EXPECT_EQ(m_Receiver.m_Units[0], Text(SPS) + Text(PPS) + Text(SLICE) + Text(filler));
    EXPECT_EQ(m_Receiver.m_UnitPts[0], frameTs);
    EXPECT_EQ(m_Receiver.m_Delays.size(), 1u);
    EXPECT_EQ(stream.buffer->refCount.load(), 2) << "given back to the encoder";
}

TEST_F(VcuPublicationTest, ALastSectionRunningPastTheEndGivesTwoFragments)
{
    Configure(false);
    // No PTS metadata: no marker, the frame time stamp is now.
    StreamBuffer_t stream(64, {{SPS, AL_SECTION_CONFIG_FLAG}, {PPS, 0}, {SLICE, 0}}, 64 - 8 - 6 - 4);
    VcuEncoder::EncodingCallback(m_Engine.get(), stream.buffer, m_Source, 0);
    EXPECT_EQ(Count(m_Avc, "ERROR Get PTS meta data failed"), 1u);
    ASSERT_EQ(m_Receiver.m_Fragments.size(), 4u);
    EXPECT_EQ(m_Receiver.m_Fragments[0].bytes, Text(SPS));
    EXPECT_EQ(m_Receiver.m_Fragments[2].bytes, Text(SLICE).substr(0, 4));
    // The first half must not carry the time stamp, because a stamped fragment closes the unit for
    // the receiver, and the second half would then come too late.
    EXPECT_FALSE(m_Receiver.m_Fragments[2].pts.IsValid());
    EXPECT_EQ(m_Receiver.m_Fragments[3].bytes, Text(SLICE).substr(4));
    EXPECT_TRUE(m_Receiver.m_Fragments[3].pts.IsValid()) << "the frame time stamp on the last part";
    EXPECT_EQ(Count(m_Avc, "DEBUG VcuEncoder:: The remaining size 4 is less than section size 9, 2 of 3 sections"), 2u)
        << "once for the fragments, once for the access unit";
    ASSERT_EQ(m_Receiver.m_Units.size(), 1u);
    EXPECT_EQ(m_Receiver.m_Units[0], Text(SPS) + Text(PPS) + Text(SLICE));
    // Without PTS metadata the access unit has no valid stamp, although the last fragment got one.
    EXPECT_FALSE(m_Receiver.m_UnitPts[0].IsValid());
}

TEST_F(VcuPublicationTest, AWatchdogTimeOutResetsTheSyncIpOnlyWhenInUseAndTheBufferGoesBack)
{
    LogCapture syncLog("kvz.SyncIpControlHal");
    for (const bool syncIp : {false, true})
    {
        SCOPED_TRACE(syncIp ? "sync IP in use" : "no sync IP");
        // Every round configures anew and so gets a new encoder. The error has to be injected
        // after this, or it would stay with the old one.
        Configure(syncIp);
        AlTest::InjectEncoderError(AlTest::GetLastEncoder(), AL_ERR_WATCHDOG_TIMEOUT);
        StreamBuffer_t stream(4096, {{SPS, AL_SECTION_CONFIG_FLAG}, {{}, AL_SECTION_END_FRAME_FLAG}});
        // Counted just before the callback, so that clean-ups logged while the engine was being
        // configured do not distort the result.
        const size_t resets = Count(syncLog, "SyncIp is cleaned up.");
        VcuEncoder::EncodingCallback(m_Engine.get(), stream.buffer, m_Source, 0);
        EXPECT_EQ(Count(syncLog, "SyncIp is cleaned up."), resets + (syncIp ? 1 : 0));
        EXPECT_TRUE(m_Receiver.m_Fragments.empty()) << "nothing published";
        // Even on an error the stream buffer has to return to the encoder, which would otherwise
        // run short of output buffers.
        EXPECT_EQ(stream.buffer->refCount.load(), 2) << "given back to the encoder";
    }
    EXPECT_EQ(Count(m_Avc, "WARN Because vcu hw watchdog timeout, reset syncip channel to avoid syncip error"), 1u);
    EXPECT_EQ(Count(m_Avc, "ERROR Encode process callback last error:"), 2u);

    // A buffer that came alone is only logged.
    StreamBuffer_t alone(64, {});
    VcuEncoder::EncodingCallback(m_Engine.get(), alone.buffer, nullptr, 0);
    EXPECT_EQ(Count(m_Avc, "SinkBuf released flag 1, SrcBuf released flag 0"), 1u);
    // Only the test's own reference is left, in contrast to the 2 above: without a source buffer
    // the call means a release, and the buffer is not given back to the encoder.
    EXPECT_EQ(alone.buffer->refCount.load(), 1);
}

TEST_F(VcuPublicationTest, FillersAreCompletedOrRefused)
{
    struct Case_t
    {
        std::vector<uint8_t> in;
        bool completed;
        std::vector<uint8_t> out;
    };
    // In the first case the zero bytes before the closing 0x80 become 0xFF. Four bytes are too
    // short and stay untouched. With a last byte of 0x81 the zeros are still filled in, but the
    // result is false, so a refusal does not mean unchanged data. In the last case no 0xFF stands
    // before the zeros: they stay as they are and the result is true.
    const Case_t cases[] = {
        {{0x0C, 0x12, 0xFF, 0x00, 0x00, 0x80}, true, {0x0C, 0x12, 0xFF, 0xFF, 0xFF, 0x80}},
        {{0x0C, 0x12, 0xFF, 0x80}, false, {0x0C, 0x12, 0xFF, 0x80}},
        {{0x0C, 0x12, 0xFF, 0x00, 0x00, 0x81}, false, {0x0C, 0x12, 0xFF, 0xFF, 0xFF, 0x81}},
        {{0x0C, 0x12, 0x00, 0x00, 0x00, 0x80}, true, {0x0C, 0x12, 0x00, 0x00, 0x00, 0x80}},
    };
    // Each case is copied, since the call works in place on the bytes it is given.
    for (Case_t c : cases)
    {
        EXPECT_EQ(m_Engine->FillSectionFillerData(c.in.data(), uint32_t(c.in.size())), c.completed);
        EXPECT_EQ(c.in, c.out);
    }
    EXPECT_EQ(Count(m_Avc, "ERROR section length 4 must be higher than 4"), 1u);
    EXPECT_EQ(Count(m_Avc, "ERROR  secotion must end with 0x80"), 1u);
}

// The engine between software pictures and ffprobe.
class VcuEncoderPeerTest : public VcuEncoderTest
{
protected:
    static Vzm::Picture Pattern(int index)
    {
        // 1500 ticks at 90 kHz are one picture at 60 Hz, so picture 60 is stamped 90000, one
        // second.
        Vzm::Picture picture(std::make_shared<Pixel>(PictureInfo(WIDTH, HEIGHT, 60, 1, Pixel::PIXEL_FORMAT_NV12)),
                             Vzm::Pcr(uint64_t(index) * 1500));
        // The slice refers to the picture's own memory, so writing through it fills the picture
        // even though the slice itself is const.
        const QW::CSlice<uint8_t> luma = picture.GetChannel(0);
        for (uint64_t y = 0; y < HEIGHT; ++y)
            for (uint64_t x = 0; x < WIDTH; ++x)
                luma[y * WIDTH + x] = uint8_t(x + y + 4 * uint64_t(index));
        const QW::CSlice<uint8_t> chroma = picture.GetChannel(1);
        // The values stay between 128 and 159 and change every 32 bytes, shifting by one step with
        // each picture.
        for (size_t i = 0; i < chroma.Length(); ++i)
            chroma[i] = uint8_t(128 + ((i / 32 + size_t(index)) & 0x1F));
        return picture;
    }

    template <class Engine>
    std::string EncodeAndProbe(Engine& engine, const Vzm::VideoEncoder::VideoEncoderConfig_t& config, const char* name,
                               Vcu::Codec_e codec)
    {
        CReceiver receiver;
        engine.Subscribe(VcuEncoder::AccessUnitFunctor_t(&receiver, &CReceiver::OnAccessUnit));
        ConfigureAndWait(engine, config, codec);
        engine.Start();
        for (int i = 0; i < 120; ++i)
            engine.PutPicture(Pattern(i));
        // The coder may hold a few pictures until the flush.
        EXPECT_TRUE(receiver.WaitUnits(116));
        engine.Drain();
        // The receiver is local while the engine belongs to the caller, so the subscription has to
        // end before this function returns. After it the units can be read without the lock.
        engine.Unsubscribe(VcuEncoder::AccessUnitFunctor_t(&receiver, &CReceiver::OnAccessUnit));
        const std::filesystem::path file = m_Scratch.Path() / name;
        std::ofstream out(file, std::ios::binary);
        for (const std::string& unit : receiver.m_Units)
            out << unit;
        // Closed explicitly, so that all bytes are on disk before ffprobe reads the file.
        out.close();
        // With -count_frames ffprobe decodes the stream and reports the frames it got. A result of
        // 120 therefore shows that neither the queue nor the flush lost a picture.
        const auto result = TestSupport::RunCommand(
            {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
             "stream=codec_name,width,height,nb_read_frames", "-of", "default=nw=1", file.string()},
            m_Scratch.Path());
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    }

    TestSupport::CTempFolder m_Scratch;
};

TEST_F(VcuEncoderPeerTest, OneHundredTwentySoftwarePicturesBecomeAnH264StreamThatFfprobeReads)
{
    // Input blocking is left as the engine sets it, and all 120 pictures have to arrive, unlike in
    // the test with a full queue, which switches it off.
    VcuEncoder engine(Vcu::CODEC_AVC);
    EXPECT_EQ(EncodeAndProbe(engine, Simple<VcuEncodeConfig_t>(Info::PROFILE_AVC_HIGH, Info::LEVEL_4_1), "out.h264",
                             Vcu::CODEC_AVC),
              "codec_name=h264\nwidth=1280\nheight=720\nnb_read_frames=120\n");
    EXPECT_EQ(Count(m_Avc, "VcuEncoder::Drain Requested"), 1u);
    EXPECT_TRUE(m_Avc.WaitForLine("INFO End of stream. Flush done"));
}

TEST_F(VcuEncoderPeerTest, OneHundredTwentySoftwarePicturesBecomeAnHevcStreamThroughTheFrameworkAdapter)
{
    // The adapter takes the place of the engine in the same template, so subscribing, configuring,
    // putting pictures and draining all go through its interface.
    VcuHevcEncoder encoder;
    EXPECT_EQ(EncodeAndProbe(encoder, Simple<VcuEncodeConfig_t>(Info::PROFILE_HEVC_MAIN, Info::LEVEL_4_1), "out.hevc",
                             Vcu::CODEC_HEVC),
              "codec_name=hevc\nwidth=1280\nheight=720\nnb_read_frames=120\n");
    EXPECT_EQ(Count(m_Hevc, "VcuEncoder::Drain Requested"), 1u);
}
}  // namespace
