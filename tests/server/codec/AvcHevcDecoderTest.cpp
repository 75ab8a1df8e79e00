// AvcHevcDecoder on a private board: the data model with the whole schema, the FPGA window on a
// recording store, the receive ring in test memory. The tests stand in for the decoder controller
// (setters, commits, stream stops) and for the stream probe (its stream descriptions); the
// service's own schedule runs on its thread, so a test waits for what that thread logs.

#include "AvcHevcDecoder.h"
#include "CodecControllerTestSupport.h"
#include "ReceiveRingFpga.h"
#include "ReceiveRingFpga.h"

#include "../../support/FfmpegStreams.h"
#include "../../support/TempFolder.h"
#include "../../support/FfmpegStreams.h"
#include "../../support/TempFolder.h"
#include "../LogCapture.h"

#include "FrmBuf.h"
#include "FrmBufWrapper.h"
#include "FrmBuf.h"
#include "FrmBufWrapper.h"
#include "IpmxCommon.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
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
        // The posted commit is under way; one more waits for it to end and, nothing being marked
        // any longer, does nothing itself.
        m_Decoder->CommitConfig();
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
    // Waits, at most 30 s of real time, for what the chain's threads do.
    template <class F>
    void WaitFor(F done)
    {
        for (int i = 0; i < 30000 && !done(); ++i)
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
// The whole chain on streams that Debian's ffmpeg makes: each access unit cut into receive-ring
// blocks (payload types 96 to 99, counters, cut codes, the marker on its last block, its index
// times 1500 as time stamp), read by the receive stage, probed, decoded by the engine over
// libavcodec and played through the read IP of the test FPGA, which counts the pictures by their
// address-update pulses and tells them by their time stamps.
class CDecodeFpga : public CReceiveRingFpga
{
public:
    static constexpr uint32_t RD_IP = FrmBuf::RD_BASE - FpgaMemAdapter::WINDOW_BASE;
    static constexpr uint32_t RD_WRAPPER = FrmBufWrapper::RD_BASE - FpgaMemAdapter::WINDOW_BASE;

    using CReceiveRingFpga::Read;
    // The read IP answers every stop and is always idle.
    uint32_t Read(uint32_t offset) override
    {
        const uint32_t word = CReceiveRingFpga::Read(offset);
        return offset == RD_IP ? word | 0x44 : word;
    }
};

struct Mode_t
{
    const char* mode;
    bool record;
    int32_t latencyMode;
    uint8_t splitAu;
    uint32_t fifoWord;  // low + 256 x high
    uint32_t sinkBuffers;
    unsigned ignoreCount;  // at 60000/1001 once the probe found its I frame
    bool expertMode = false;  // with the list's 30 display buffers and FIFO thresholds 2 and 7
};

const Mode_t MODES[] = {
    {"1", true, 3, 0, 0 + 256 * 1, 25, 76},
    {"2", false, 2, 1, 1 + 256 * 3, 25, 11},
    {"4", false, 5, 0, 0, 24, 76},
};

class AvcHevcDecoderStreamTest : public AvcHevcDecoderTest
{
protected:
    static constexpr uint32_t TICKS = 1500;
    static constexpr uint32_t PULSE = CDecodeFpga::RD_WRAPPER + 0x50;
    static constexpr uint32_t FIFO_DEPTH = CDecodeFpga::RD_WRAPPER + 0x6C;

    static void SetUpTestSuite() { s_Folder = new TestSupport::CTempFolder; }
    static void TearDownTestSuite()
    {
        delete s_Folder;
        s_Folder = nullptr;
    }

    // ffprobe's frame count of a stream, or of the part of it from access unit `from` on.
    int Frames(const std::vector<std::string>& units, size_t from, bool hevc)
    {
        std::string bytes;
        for (size_t i = from; i < units.size(); ++i)
            bytes += units[i];
        const std::filesystem::path file = m_Scratch.Path() / (hevc ? "part.hevc" : "part.h264");
        std::ofstream(file, std::ios::binary) << bytes;
        return TestSupport::ProbeStream(file, m_Scratch.Path()).frames;
    }

    // Whether each access unit is a key frame, as ffprobe reads the stream's packets.
    std::vector<bool> KeyFrames(const std::filesystem::path& file)
    {
        const auto probed = TestSupport::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                                     "-show_entries", "packet=flags", "-of", "csv=p=0", file.string()},
                                                    m_Scratch.Path());
        EXPECT_EQ(probed.status, 0) << probed.err;
        std::vector<bool> keys;
        std::istringstream lines(probed.out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                keys.push_back(line[0] == 'K');
        return keys;
    }

    int HasBFrames(const std::filesystem::path& file)
    {
        const auto probed = TestSupport::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                                     "-show_entries", "stream=has_b_frames", "-of", "csv=p=0",
                                                     file.string()},
                                                    m_Scratch.Path());
        return std::stoi(probed.out);
    }

    // Each unit's blocks, then waits until the receive stage has released them all; while the
    // probe looks for B frames, one unit a picture time, as a sender would. The first unit the
    // engine takes: in the fragment modes the one after the unit whose delivery set the engine up,
    // in the access-unit modes the I frame that ended the probe (the probe counts units from 1).
    size_t Feed(const std::vector<std::string>& units, bool hevc, uint8_t payloadType, bool fragments, LogCapture& parser)
    {
        size_t firstFed = SIZE_MAX;
        const size_t setUps = Count("set up codec");
        for (size_t i = 0; i < units.size(); ++i)
        {
            const std::string& unit = units[i];
            const size_t step = VcuDecoderInput::RBUF_BLK_PAYLOAD_MAX;
            for (size_t at = 0; at < unit.size(); at += step)
            {
                const bool first = at == 0;
                const bool last = at + step >= unit.size();
                CReceiveRingFpga::Block_t block;
                block.payload = unit.substr(at, step);
                block.cut = first && last ? 0 : first ? 1 : last ? 3 : 2;
                block.marker = last;
                block.payloadType = payloadType;
                block.timeStamp = uint32_t(i) * TICKS;
                m_Fpga.Put(m_Ring.data(), block);
            }
            WaitFor([&] { return m_Fpga.Word(CReceiveRingFpga::READ) == m_Fpga.Word(CReceiveRingFpga::WRITE); });
            if (fragments && firstFed == SIZE_MAX && Count("set up codec") > setUps)
                firstFed = i + 1;
            if (CountIn(parser, "probe b frames") == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(16683));
        }
        // The next unit's delimiter, as a live stream goes on, completes the last unit for the probe.
        CReceiveRingFpga::Block_t delimiter;
        delimiter.payload = Delimiter(hevc);
        delimiter.marker = true;
        delimiter.payloadType = payloadType;
        delimiter.timeStamp = uint32_t(units.size()) * TICKS;
        m_Fpga.Put(m_Ring.data(), delimiter);
        WaitFor([&] { return m_Fpga.Word(CReceiveRingFpga::READ) == m_Fpga.Word(CReceiveRingFpga::WRITE); });
        if (fragments)
            return firstFed;
        size_t picture = 0;
        for (const std::string& line : parser.Lines())
        {
            if (line.find("finish i frames probe") != std::string::npos)
                return picture - 1;
            if (const size_t at = line.find("got i frame, time "); at != std::string::npos)
                picture = std::stoul(line.substr(line.find("pic ", at) + 4));
        }
        return SIZE_MAX;
    }

    static std::string Delimiter(bool hevc)
    {
        return hevc ? std::string("\0\0\0\x01\x46\x01\x50", 7) : std::string("\0\0\0\x01\x09\xF0", 6);
    }

    size_t Pulses() const
    {
        const std::vector<uint32_t> writes = m_Fpga.WritesTo(PULSE);
        return size_t(std::count(writes.begin(), writes.end(), 1u));
    }

    size_t CountIn(const LogCapture& log, const std::string& part) const
    {
        const std::vector<std::string> lines = log.Lines();
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return line.find(part) != std::string::npos; }));
    }

    // The stream through the chain in decode modes 1 (recording), 2 and 4.
    void Decode(const TestSupport::StreamRecipe_t& recipe, const std::vector<Mode_t>& modes)
    {
        const std::filesystem::path file = TestSupport::MakeStream(s_Folder->Path(), recipe);
        const std::string bytes = TestSupport::ReadWhole(file);
        const std::vector<std::string> units = TestSupport::AccessUnits(bytes, recipe.hevc);
        const TestSupport::StreamProbe_t probe = TestSupport::ProbeStream(file, m_Scratch.Path());
        const int held = HasBFrames(file);
        const std::vector<bool> keys = KeyFrames(file);
        ASSERT_EQ(keys.size(), units.size());
        ASSERT_GT(units.size(), 100u);
        for (const Mode_t& mode : modes)
        {
            SCOPED_TRACE(std::string("decode mode ") + mode.mode);
            LogCapture parser("kvz.vcustreamparser");
            LogCapture engine(recipe.hevc ? "kvz.vcuhevcdecoder" : "kvz.vcuavcdecoder");
            LogCapture output("kvz.vcudecout");
            m_Fpga.ClearRecord();
            m_Fpga.SetNextCc(1);
            AvcHevcDecoder& decoder = Make();
            std::vector<std::pair<std::string, std::string>> expert = {{"vcudecodeMode", mode.mode},
                                                                       {"vcudecodeInputFileState", mode.record ? "1" : "0"},
                                                                       {"vcudecodeInputFilePath", "/record.es"},
                                                                       {"vcudecodeExpertModeState", mode.expertMode ? "1" : "0"},
                                                                       {"vcudecodeSinkBufNum", "30"},
                                                                       {"vcudecodeOutputFifoLow", "2"},
                                                                       {"vcudecodeOutputFifoHigh", "7"}};
            Expert(expert);
            decoder.SetState(true);
            decoder.CommitConfig();
            const bool fragments = mode.mode[0] != '2';
            const size_t fed = Feed(units, recipe.hevc, uint8_t((recipe.hevc ? 97 : 96) + (fragments ? 0 : 2)), fragments, parser);
            ASSERT_LT(fed, units.size());
            // The engine decodes from the first key frame it takes on.
            size_t first = fed;
            while (first < keys.size() && !keys[first])
                ++first;

            // Every picture it decodes from there is shown, less the ones its reordering still holds
            // when the chain is taken down. Fed access units, the engine's split input also holds
            // the last one back until another comes, and with B frames the pictures that wait for it.
            size_t expected = size_t(Frames(units, first, recipe.hevc) - held);
            if (!fragments)
                expected -= held == 0 ? 1 : 2;
            ASSERT_GT(expected, 40u) << "decoding starts at unit " << first;
            WaitFor([&] { return Pulses() >= expected; });
            decoder.SetState(false);
            decoder.CommitConfig();
            EXPECT_EQ(Pulses(), expected) << "fed from unit " << fed << ", decoded from " << first;

            EXPECT_EQ(m_Fpga.WritesTo(CDecodeFpga::RD_IP + 0x10).back(), std::stoul(probe.stream.at("width")));
            EXPECT_EQ(m_Fpga.WritesTo(CDecodeFpga::RD_IP + 0x18).back(), std::stoul(probe.stream.at("height")));
            EXPECT_EQ(m_Fpga.WritesTo(FIFO_DEPTH).back(), mode.fifoWord);
            EXPECT_EQ(CountIn(engine, "advanced mode config, lm " + std::to_string(mode.latencyMode) + ","), 1u);
            EXPECT_EQ(CountIn(engine, "split " + std::to_string(mode.splitAu) + ","), 1u);
            EXPECT_EQ(CountIn(engine, "x " + std::to_string(mode.sinkBuffers) + "("), 1u);
            EXPECT_EQ(CountIn(output, "Start to enable output, m_IgnoreCnt = " + std::to_string(mode.ignoreCount)), 1u);
            m_Decoder.reset();
            if (mode.record)
            {
                // The record is the stream fed in, and the raw record each block's header and payload.
                const std::string fedIn = bytes + Delimiter(recipe.hevc);
                EXPECT_TRUE(TestSupport::ReadWhole(m_Root("/record.es")) == fedIn) << "the record is the stream";
                size_t blocks = 1;
                for (const std::string& unit : units)
                    blocks += (unit.size() + VcuDecoderInput::RBUF_BLK_PAYLOAD_MAX - 1) / VcuDecoderInput::RBUF_BLK_PAYLOAD_MAX;
                EXPECT_EQ(std::filesystem::file_size(m_Root("/record.es.raw")), fedIn.size() + 16 * blocks);
            }
        }
    }

    static TestSupport::StreamRecipe_t Recipe(const char* name, bool hevc, int bFrames)
    {
        TestSupport::StreamRecipe_t recipe;
        recipe.name = name;
        recipe.hevc = hevc;
        recipe.bFrames = bFrames;
        recipe.repeatHeaders = true;
        recipe.size = "640x360";
        recipe.rateText = "60000/1001";
        recipe.frames = 160;
        return recipe;
    }

    static TestSupport::CTempFolder* s_Folder;
    TestSupport::CTempFolder m_Scratch;
    CDecodeFpga m_Fpga;
    FpgaMemAdapter::CScopedStore m_FpgaWindow{m_Fpga};
};
TestSupport::CTempFolder* AvcHevcDecoderStreamTest::s_Folder = nullptr;

TEST_F(AvcHevcDecoderStreamTest, AnH264StreamIsDecodedAndShownInEveryMode)
{
    std::vector<Mode_t> modes(std::begin(MODES), std::end(MODES));
    // Expert mode keeps the list's display buffers and FIFO thresholds.
    modes.push_back({"4", false, 5, 0, 2 + 256 * 7, 30, 76, true});
    Decode(Recipe("plain.h264", false, 0), modes);
}

TEST_F(AvcHevcDecoderStreamTest, AnH264StreamWithBFramesIsDecodedAndShownInEveryMode)
{
    Decode(Recipe("bframes.h264", false, 2), {std::begin(MODES), std::end(MODES)});
}

TEST_F(AvcHevcDecoderStreamTest, AnHevcStreamIsDecodedAndShownInEveryMode)
{
    Decode(Recipe("plain.hevc", true, 0), {std::begin(MODES), std::end(MODES)});
}

TEST_F(AvcHevcDecoderStreamTest, AnHevcStreamWithBFramesIsDecodedAndShownInEveryMode)
{
    Decode(Recipe("bframes.hevc", true, 2), {std::begin(MODES), std::end(MODES)});
}
}  // namespace
