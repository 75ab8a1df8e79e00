// AvcHevcDecoder on a private board: the data model with the whole schema, the FPGA window on a
// recording store, the receive ring in test memory. The tests stand in for the decoder controller
// (setters, commits, stream stops) and for the stream probe (its stream descriptions); the
// service's own schedule runs on its thread, so a test waits for what that thread logs.

#include "AvcHevcDecoder.h"
#include "CodecControllerTestSupport.h"
#include "ReceiveRingFpga.h"

#include "../../support/FfmpegStreams.h"
#include "../../support/TempFolder.h"
#include "../LogCapture.h"

#include "FrmBuf.h"
#include "FrmBufWrapper.h"
#include "IpmxCommon.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t PAYLOAD_TYPES = 0x91E30;
constexpr uint32_t VIDEO_PARAMS = 0x91E50;
constexpr uint32_t VIDEO_PARAMS_END = 0x91E74;

DisplayType_e Format(uint32_t resolution)
{
    return IpmxCommon::GetTranslateVideoFormat(VideoResolution_e(resolution), VIDEO_FRAME_RATE_60);
}

// A stream as the probe describes it.
VideoStreamInfo_t Described(HcCodec_e codec, uint64_t width = 1920, uint64_t height = 1080)
{
    VideoStreamInfo_t info;
    info.codec = codec;
    info.gopMode = HC_STREAM_GOP_MODE_1;
    info.codecInfo.width = width;
    info.codecInfo.height = height;
    info.codecInfo.frameRateNum = 60;
    info.codecInfo.pixelFormat.format = Vzm::PictureInfo_t::PIXEL_FORMAT_NV12;
    info.codecInfo.scanType = Vzm::PictureInfo_t::SCAN_TYPE_PROGRESSIVE;
    return info;
}

class AvcHevcDecoderTest : public CodecTest::CCodecFixture
{
protected:
    explicit AvcHevcDecoderTest(bool manualClock = false) : CCodecFixture(manualClock)
    {
        std::filesystem::create_directories(m_Root("/dev"));
        std::ofstream(m_Root(VcuDecoder::VCU_DEC_DEVICE));
        MakeUnit(UNIT_MODE_DECODER);
    }
    ~AvcHevcDecoderTest() override { m_Decoder.reset(); }

    // The service with the private-control requests counted.
    AvcHevcDecoder& Make()
    {
        m_Decoder = std::make_unique<AvcHevcDecoder>(*m_Server);
        m_Decoder->SubscribeSendPrivateCtl(QW::CFunctor<void()>::FromCallable([this] { ++m_PrivateCtl; }));
        return *m_Decoder;
    }

    // The expert row's values, written by a client; waits for the commit they post.
    void Expert(const std::vector<std::pair<std::string, std::string>>& values)
    {
        std::vector<std::vector<std::string>> writes;
        for (const auto& [label, value] : values)
            writes.push_back({label, ".1", value});
        const size_t commits = Count("ignore stoping codec") + Count("DEBUG stop codec");
        ASSERT_TRUE(Transact(writes).Success());
        WaitFor([&] { return Count("ignore stoping codec") + Count("DEBUG stop codec") > commits; });
    }

    size_t Count(const std::string& part) const
    {
        const std::vector<std::string> lines = m_Log.Lines();
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return line.find(part) != std::string::npos; }));
    }
    size_t InputCount(const std::string& part) const
    {
        const std::vector<std::string> lines = m_InputLog.Lines();
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return line.find(part) != std::string::npos; }));
    }
    // Waits, at most 10 s of real time, for what the service's own thread does.
    template <class F>
    void WaitFor(F done)
    {
        for (int i = 0; i < 10000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(done());
    }

    std::vector<uint32_t> VideoParamWrites() const
    {
        std::vector<uint32_t> words;
        for (const auto& write : m_Mem.Writes())
            if (write.offset >= VIDEO_PARAMS && write.offset <= VIDEO_PARAMS_END)
                words.push_back(write.offset);
        return words;
    }

    std::vector<uint8_t> m_Ring = std::vector<uint8_t>(VcuRingMemory::DDR_SIZE);
    VcuRingMemory::CScopedMemory m_RingRoute{m_Ring.data()};
    LogCapture m_Log{"kvz.vcuAvcHevcDecoder"};
    LogCapture m_InputLog{"kvz.vcudecin"};
    std::unique_ptr<AvcHevcDecoder> m_Decoder;
    std::atomic<int> m_PrivateCtl{0};
};

TEST_F(AvcHevcDecoderTest, ConstructionProgramsThePayloadTypesAndStartsNothing)
{
    Make();
    EXPECT_EQ(m_Mem.Word(PAYLOAD_TYPES), 0x63626160u);
    EXPECT_EQ(Value("vcudecodeMode", ".1"), "1");
    EXPECT_EQ(Value("vcudecodeInputLogLocalTimestampEnable", ".1"), "2");
    EXPECT_EQ(InputCount("start reading"), 0u);
    EXPECT_TRUE(VideoParamWrites().empty());

    // A disabled commit restarts nothing; the status says so.
    m_Decoder->CommitConfig();
    EXPECT_EQ(InputCount("start reading"), 0u);
    EXPECT_EQ(Count("DEBUG ignore stoping input"), 1u);
    VideoDecoder::Status_t status;
    m_Decoder->GetStatus(status);
    EXPECT_EQ(status.state, VideoDecoder::Status_t::STATE_NOT_DECODING);
    EXPECT_EQ(status.codec, VideoCodec_e(0));
    EXPECT_EQ(status.width, 0u);
}

TEST_F(AvcHevcDecoderTest, ACommitRestartsTheInputOnlyForStateTimingOrExpertChangesAndProgramsTheNativeFormat)
{
    struct Case_t
    {
        const char* name;
        std::function<void(AvcHevcDecoder&)> change;
        bool restarts;
        bool stops;
        uint32_t firstParamWord;  // 0: no video parameters written
        std::string qos;
    };
    const Case_t cases[] = {
        {"an output-format setter alone",
         [](AvcHevcDecoder& d)
         {
             d.SetManualFormat(Format(3));
             d.SetFormatMode(ModeAutoManual_e(2));
             d.SetColorMode(VideoColorMode_e(2));
             d.SetChromaFormat(VIDEO_CHROMA_YCBCR444);
             d.SetColorDepth(VIDEO_COLOR_DEPTH_10);
         },
         false, false, 0, ""},
        {"1920x1080p60 4:2:0 8 bit",
         [](AvcHevcDecoder& d)
         {
             d.SetNativeFormat(Format(2));
             d.SetNativeChromaFormat(VIDEO_CHROMA_YCBCR420);
             d.SetNativeColorDepth(VIDEO_COLOR_DEPTH_8);
         },
         false, false, 0x81, "1"},
        {"3840x2160p60", [](AvcHevcDecoder& d) { d.SetNativeFormat(Format(3)); }, false, false, 0x81, "3"},
        {"1280x720p60 4:2:2",
         [](AvcHevcDecoder& d)
         {
             d.SetNativeFormat(Format(1));
             d.SetNativeChromaFormat(VIDEO_CHROMA_YCBCR422);
         },
         false, false, 0xC1, "1"},
        {"the timing standard alone", [](AvcHevcDecoder& d) { d.SetNativeTimingStd(VideoTimingStandard_e(1)); }, true,
         true, 0, ""},
        {"the state off", [](AvcHevcDecoder& d) { d.SetState(false); }, false, true, 0, ""},
        {"the state on again", [](AvcHevcDecoder& d) { d.SetState(true); }, true, false, 0, ""},
    };
    AvcHevcDecoder& decoder = Make();
    decoder.SetState(true);
    decoder.CommitConfig();
    EXPECT_EQ(InputCount("start reading"), 1u) << "the first commit starts the input";
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.name);
        QW::Process::CRecordingRunner runner;
        m_Mem.ClearRecord();
        const size_t starts = InputCount("start reading");
        const size_t stops = InputCount("stop reading");
        c.change(decoder);
        decoder.CommitConfig();
        EXPECT_EQ(InputCount("start reading") - starts, c.restarts ? 1u : 0u);
        EXPECT_EQ(InputCount("stop reading") - stops, c.stops ? 1u : 0u);
        if (c.firstParamWord == 0)
        {
            EXPECT_TRUE(VideoParamWrites().empty());
            EXPECT_TRUE(runner.Calls().empty());
            if (!c.restarts && !c.stops)
            {
                EXPECT_TRUE(m_Mem.Writes().empty()) << "nothing reaches the FPGA";
            }
        }
        else
        {
            EXPECT_EQ(VideoParamWrites().size(), 10u);
            EXPECT_EQ(m_Mem.Word(VIDEO_PARAMS), c.firstParamWord);
            EXPECT_EQ(runner.Calls(), (std::vector<std::vector<std::string>>{{"/etc/init.d/vcu_qos", c.qos}}));
        }
    }
    EXPECT_EQ(Count("configure qos, the qos mode is 3"), 1u);
}

TEST_F(AvcHevcDecoderTest, AnExpertChangeCommitsAfterItsTransactionAndRecordsOnlyWhileTheInputRuns)
{
    AvcHevcDecoder& decoder = Make();
    decoder.SetState(true);
    decoder.CommitConfig();
    EXPECT_EQ(Count("correct config, decode mode 1, split au mode 0"), 1u);

    Expert({{"vcudecodeMode", "2"}, {"vcudecodeInputFileState", "1"}, {"vcudecodeInputFilePath", "/rec.es"}});
    EXPECT_EQ(Count("correct config, decode mode 2, split au mode 1"), 1u);
    EXPECT_EQ(InputCount("start reading"), 2u);
    EXPECT_EQ(Count("Open input record file: /rec.es raw record file: /rec.es.raw"), 1u);
    EXPECT_EQ(Count("Subscribe Access Unit"), 1u);
    EXPECT_TRUE(std::filesystem::exists(m_Root("/rec.es")));
    EXPECT_TRUE(std::filesystem::exists(m_Root("/rec.es.raw")));

    // Expert mode keeps the list's own values and logs no correction; the same value again posts
    // nothing.
    Expert({{"vcudecodeExpertModeState", "1"}, {"vcudecodeMode", "4"}});
    EXPECT_EQ(Count("Unsubscribe Access Unit"), 1u);
    EXPECT_EQ(Count("Subscribe Fragment"), 1u);
    EXPECT_EQ(Count("correct config"), 2u);
    const size_t starts = InputCount("start reading");
    ASSERT_TRUE(Transact({{"vcudecodeMode", ".1", "4"}}).Success());
    decoder.CommitConfig();
    EXPECT_EQ(InputCount("start reading"), starts);

    // Stopped, the input closes its record files.
    decoder.SetState(false);
    decoder.CommitConfig();
    EXPECT_EQ(Count("Close input record file"), 2u);
    EXPECT_EQ(Count("Unsubscribe Fragment"), 1u);
    EXPECT_EQ(InputCount("start reading"), starts);
}

TEST_F(AvcHevcDecoderTest, StreamDescriptionsStartTheCodecOnceAndAskTheSenderForOneNewGroupOfPictures)
{
    AvcHevcDecoder& decoder = Make();
    // Before any input runs, a description starts nothing.
    decoder.ReceiveStreamInfo(Described(HC_CODEC_H264));
    EXPECT_EQ(Count("set up codec"), 0u);
    EXPECT_EQ(m_PrivateCtl, 0);

    decoder.SetState(true);
    decoder.CommitConfig();
    decoder.ReceiveStreamInfo(Described(HC_CODEC_H264));
    EXPECT_EQ(Count("DEBUG set up codec 1"), 1u);
    EXPECT_EQ(Count("DEBUG start codec"), 1u);
    EXPECT_EQ(m_PrivateCtl, 1);
    // The same description again: nothing but the log line.
    decoder.ReceiveStreamInfo(Described(HC_CODEC_H264));
    EXPECT_EQ(Count("receive codec info"), 3u);
    // A different one while the codec runs is stored without a restart; the request went once.
    VideoStreamInfo_t withIFrame = Described(HC_CODEC_H264);
    withIFrame.iFrameFound = true;
    decoder.ReceiveStreamInfo(withIFrame);
    EXPECT_EQ(Count("ignore starting codec"), 1u);
    EXPECT_EQ(Count("set up codec"), 1u);
    EXPECT_EQ(m_PrivateCtl, 1);

    VideoDecoder::Status_t status;
    decoder.GetStatus(status);
    EXPECT_EQ(status.width, 1920u);
    EXPECT_EQ(status.height, 1080u);
    EXPECT_EQ(status.codec, VIDEO_CODEC_H264);
    EXPECT_EQ(status.chromaFormat, VIDEO_CHROMA_YCBCR420);
    EXPECT_EQ(status.colorDepth, VIDEO_COLOR_DEPTH_8);
    EXPECT_EQ(status.scanType, VIDEO_SCAN_TYPE_PROGRESSIVE);

    // A reset tears the codec down and forgets the stream: the same description starts it again,
    // and the restarted input's request goes out once more.
    decoder.ResetDecoder();
    EXPECT_EQ(Count("DEBUG stop codec"), 1u);
    EXPECT_EQ(Count("ignore starting input"), 1u) << "the input ran on";
    decoder.GetStatus(status);
    EXPECT_EQ(status.width, 0u);
    EXPECT_EQ(status.codec, VideoCodec_e(0));
    decoder.ReceiveStreamInfo(withIFrame);
    EXPECT_EQ(Count("set up codec 1"), 2u);
    EXPECT_EQ(m_PrivateCtl, 1) << "a reset alone asks nothing";
}

TEST_F(AvcHevcDecoderTest, UndescribedOrUnsupportedStreamsStartNoEngine)
{
    struct Case_t
    {
        const char* name;
        const char* mode;
        VideoStreamInfo_t info;
        size_t unsupported;
        size_t failures;
    };
    VideoStreamInfo_t sizeless = Described(HC_CODEC_H264, 0, 0);
    VideoStreamInfo_t formatless = Described(HC_CODEC_H265);
    formatless.codecInfo.pixelFormat.format = Vzm::PictureInfo_t::PIXEL_FORMAT_INVALID;
    VideoStreamInfo_t otherCodec = Described(HcCodec_e(3));
    const Case_t cases[] = {
        // Access-unit modes wait for a description; the fragment modes decode without one.
        {"no size in decode mode 2", "2", sizeless, 1, 0},
        {"no pixel format in decode mode 3", "3", formatless, 1, 0},
        {"codec 3 in decode mode 2", "2", otherCodec, 0, 1},
        {"codec 3 in decode mode 4", "4", otherCodec, 0, 1},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_PrivateCtl = 0;
        AvcHevcDecoder& decoder = Make();
        Expert({{"vcudecodeMode", c.mode}});
        decoder.SetState(true);
        decoder.CommitConfig();
        const size_t unsupported = Count("unsupport codec info");
        const size_t failures = Count("ERROR Failed to setup codec");
        const size_t warnings = Count("WARN Ignore Set Up unsupported codec 3");
        decoder.ReceiveStreamInfo(c.info);
        EXPECT_EQ(Count("unsupport codec info") - unsupported, c.unsupported);
        EXPECT_EQ(Count("ERROR Failed to setup codec") - failures, c.failures);
        EXPECT_EQ(Count("WARN Ignore Set Up unsupported codec 3") - warnings, c.failures);
        EXPECT_EQ(m_PrivateCtl, 1) << "the request is honoured all the same";
        // The next differing description tries again.
        decoder.ReceiveStreamInfo(Described(HC_CODEC_H265));
        EXPECT_EQ(m_PrivateCtl, 1);
        m_Decoder.reset();
        ASSERT_TRUE(Transact({{"vcudecodeMode", ".1", "1"}}).Success());
    }
    EXPECT_EQ(Count("set up codec 2"), 4u);
}

TEST_F(AvcHevcDecoderTest, TheStatusCountsAsDecodingFrom5000BitsPerSecond)
{
    AvcHevcDecoder& decoder = Make();
    decoder.SetNativeFormat(Format(2));
    decoder.SetNativeChromaFormat(VIDEO_CHROMA_YCBCR420);
    decoder.SetNativeColorDepth(VIDEO_COLOR_DEPTH_8);
    decoder.SetFormatMode(MODE_AUTO);
    decoder.SetColorMode(VIDEO_COLOR_MODE_FOLLOW);
    for (const auto& [bitrate, state] : {std::pair<unsigned long, uint32_t>{4999, 2}, {5000, 1}, {0, 2}})
    {
        decoder.ReceiveInputBitrate(bitrate);
        VideoDecoder::Status_t status;
        decoder.GetStatus(status);
        EXPECT_EQ(status.state, state) << bitrate;
        EXPECT_EQ(status.inputRate, bitrate);
        EXPECT_EQ(status.outputRate, 0u);
        EXPECT_EQ(status.outputFormat, Format(2));
        EXPECT_EQ(status.outputChromaFormat, VIDEO_CHROMA_YCBCR420);
        EXPECT_EQ(status.convertedOutputChromaFormat, VIDEO_CHROMA_YCBCR422);
    }
}

// The stream-stop throttle on the manual clock: no codec runs, so nothing waits on the clock.
class AvcHevcDecoderClockTest : public AvcHevcDecoderTest
{
protected:
    AvcHevcDecoderClockTest() : AvcHevcDecoderTest(true) {}
};

TEST_F(AvcHevcDecoderClockTest, StreamStopsWithin300MsResetOnceAndEachRestartAsksTheSenderOnce)
{
    AvcHevcDecoder& decoder = Make();
    decoder.SetState(true);
    decoder.CommitConfig();
    // Whatever an earlier service of the process accepted lies behind.
    QW::Clock::AdvanceMs(1000);

    struct Step_t
    {
        uint64_t afterMs;  // since the previous stop
        bool resets;
    };
    const Step_t steps[] = {{0, true}, {100, false}, {300, true}, {299, false}};
    size_t resets = 0;
    for (const Step_t& step : steps)
    {
        SCOPED_TRACE(step.afterMs);
        QW::Clock::AdvanceMs(step.afterMs);
        m_PrivateCtl = 0;
        decoder.ReceiveStreamStopped();
        if (step.resets)
        {
            ++resets;
            // The posted reset restarts the input: stopped by the stop, started by the reset.
            ASSERT_TRUE(m_InputLog.WaitForLine("start reading", 1 + resets));
            EXPECT_EQ(InputCount("stop reading"), resets);
            // The restarted stream's first description asks the sender once.
            VideoStreamInfo_t info = Described(HC_CODEC_NONE, 0, 0);
            info.gopMode = HcStreamGopMode_e(resets);
            decoder.ReceiveStreamInfo(info);
            info.bFrames = true;
            decoder.ReceiveStreamInfo(info);
            EXPECT_EQ(m_PrivateCtl, 1);
        }
        EXPECT_EQ(Count("receive stream changed"), size_t(&step - steps + 1));
    }
    EXPECT_EQ(InputCount("start reading"), 1 + resets);
}
}  // namespace
