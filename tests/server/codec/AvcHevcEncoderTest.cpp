// AvcHevcEncoder on a private board: the data model with the whole schema, the FPGA window played
// by the test FPGA of the frame-buffer write IP (WriteIpFpga.h), the transmit ring in test memory,
// the VCU engine over libavcodec, and ffprobe reading the streams it writes. The schedule is run by
// the test; the clock is the system's, since the chain's own threads poll and wait on it.

#include "AvcHevcEncoder.h"
#include "CodecControllerTestSupport.h"
#include "WriteIpFpga.h"

#include "../../support/CommandRun.h"
#include "../../support/DatagramSink.h"
#include "../../support/TempFolder.h"
#include "../LogCapture.h"

#include "IpmxCommon.h"
#include "Process.h"
#include "SyncIpControlHal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace
{
// Addresses of two words in the test FPGA's window. The commit test reads both back after each
// case.
constexpr uint32_t PAYLOAD_TYPE = 0x91634;
constexpr uint32_t OUT_DELAY = 0x91644;

// The rate is fixed at 60 Hz, and the delay figures in the commit test rest on it. The resolution
// comes as a bare number: 1 gives the 1280x720 picture that the ffprobe tests expect.
DisplayType_e Format(uint32_t resolution)
{
    return IpmxCommon::GetTranslateVideoFormat(VideoResolution_e(resolution), VIDEO_FRAME_RATE_60);
}

// A file that can't be opened gives an empty string, not an error, so a missing output file shows
// up only in the checks made on its contents.
std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class AvcHevcEncoderTest : public CodecTest::CCodecFixture
{
protected:
    AvcHevcEncoderTest() : CCodecFixture(false)
    {
        // The folder has to come first, since opening an ofstream doesn't create missing
        // directories. The temporaries below just leave empty device files under the test root.
        std::filesystem::create_directories(m_Root("/dev"));
        for (const char* device : {VcuEncoder::VCU_ENC_DEVICE, SyncIpControlHal::SYNC_IP_DEVICE})
            std::ofstream(m_Root(device));
        MakeUnit(UNIT_MODE_ENCODER);
        // Instance .2 is the one handed to the encoder in Make, and the one the published values
        // are read from. The expert row is instance .1.
        Engine().CreateGroup("VideoEncode", ".2", nullptr);
        m_Fpga.frameLimit = 0;  // no input unless a test gives frames
    }

    // The encoder with what EncoderController hands it for an enabled group: a 4:2:0 8-bit picture
    // of the output format, automatic bitrate and profile.
    AvcHevcEncoder& Make(VideoCodec_e codec, DisplayType_e format)
    {
        // The new encoder is built before the assignment destroys the old one. A test that makes
        // several therefore resets m_Encoder first, or two would exist at once. The setters below
        // commit nothing by themselves: a test follows with CommitConfig or an Expert write.
        m_Encoder = std::make_unique<AvcHevcEncoder>(*m_Server, m_Schedule, ZEL::COid(".2"));
        m_Encoder->SetState(true);
        m_Encoder->SetCodec(codec);
        m_Encoder->SetColorMode(VIDEO_COLOR_MODE_MANUAL);
        m_Encoder->SetChromaFormat(VIDEO_CHROMA_YCBCR420);
        m_Encoder->SetColorDepth(VIDEO_COLOR_DEPTH_8);
        m_Encoder->SetBitrateMode(VIDEO_BITRATE_MODE_AUTO);
        m_Encoder->SetProfileMode(VIDEO_PROFILE_MODE_AUTO);
        m_Encoder->SetBitrate(10);
        m_Encoder->SetFormatMode(MODE_AUTO);
        m_Encoder->SetInputFormat(format);
        m_Encoder->SetInputChromaFormat(VIDEO_CHROMA_YCBCR422);
        m_Encoder->SetInputColorDepth(VIDEO_COLOR_DEPTH_8);
        return *m_Encoder;
    }

    // The expert row's values, written by a client; the commit they cause runs.
    void Expert(const std::vector<std::pair<std::string, std::string>>& values)
    {
        // The values go in as one transaction and are committed together: the commit test writes
        // five values and sees a single run of the QoS script. Transact also runs the schedule, so
        // the commit is done on return. A failed assertion here leaves only this helper, and the
        // test goes on.
        std::vector<std::vector<std::string>> writes;
        for (const auto& [label, value] : values)
            writes.push_back({label, ".1", value});
        ASSERT_TRUE(Transact(writes).Success());
    }

    // Counts lines, not occurrences, over all the log captured since the fixture was built. The
    // numbers expected in a test therefore add up from one step to the next.
    size_t Count(const LogCapture& log, const std::string& part) const
    {
        size_t count = 0;
        for (const std::string& line : log.Lines())
            count += line.find(part) != std::string::npos;
        return count;
    }

    // The order of these members matters, as they are destroyed from the last to the first. The
    // encoder goes before the log, the FPGA window and the ring, and each route goes before the
    // memory it points to. The base class releases the server after all of them, so the encoder's
    // reference to it stays valid.
    std::vector<uint8_t> m_Ring = std::vector<uint8_t>(VcuRingMemory::DDR_SIZE);
    VcuRingMemory::CScopedMemory m_RingRoute{m_Ring.data()};
    CWriteIpFpga m_Fpga;
    // The base fixture already holds a scoped store on its recording adapter. This one is opened
    // later and closed earlier, so the two nest.
    FpgaMemAdapter::CScopedStore m_FpgaWindow{m_Fpga};
    LogCapture m_Log{"kvz.vcuAvcHevcEncoder"};
    std::unique_ptr<AvcHevcEncoder> m_Encoder;
};

TEST_F(AvcHevcEncoderTest, UnsupportedSettingsAreReplacedAndPublished)
{
    // Stored before the encoder exists, to show that building and setting up the encoder leaves
    // the row alone. Only the commit below turns 5 into 3.
    Engine().UpdateVar("vcuencodeLatencyMode", ".1", "5");
    AvcHevcEncoder& encoder = Make(VideoCodec_e(0), Format(2));
    EXPECT_EQ(Value("vcuencodeLatencyMode", ".1"), "5") << "the row reads what is stored";
    // Disabled on purpose: the commit still corrects and publishes the settings, then stops with
    // "encoder not enabled". For example, bitrate 61 comes out as 25, bitrate mode 6 as 5 and
    // profile mode 0 as 1.
    encoder.SetState(false);
    encoder.SetColorMode(VIDEO_COLOR_MODE_FOLLOW);
    encoder.SetBitrate(61);
    encoder.SetBitrateMode(VideoBitrateMode_e(6));
    encoder.SetProfileMode(VideoProfileMode_e(0));
    encoder.CommitConfig();
    RunDue();
    const std::pair<const char*, const char*> published[] = {
        {"videoencodeCodec", "2"},       {"videoencodeColorMode", "2"},   {"videoencodeChromaFormat", "3"},
        {"videoencodeColorDepth", "1"},  {"videoencodeBitrateMode", "5"}, {"videoencodeProfileMode", "1"},
        {"videoencodeBitrate", "25"},
    };
    for (const auto& [label, value] : published)
        EXPECT_EQ(Value(label, ".2"), value) << label;
    EXPECT_EQ(Value("vcuencodeLatencyMode", ".1"), "3") << "outside expert mode";
    EXPECT_EQ(Count(m_Log, "WARN unsupport codec 0, change to 2"), 1u);
    EXPECT_EQ(Count(m_Log, "WARN unsupport bitrate 61Mbps for H.26x encode, change it to 25Mbps"), 1u);
    EXPECT_EQ(Count(m_Log, "WARN unsupport latency mode 5 for low latency mode, change it to 3"), 1u);
    EXPECT_EQ(Count(m_Log, "DEBUG encoder not enabled"), 1u);
    EXPECT_EQ(m_Fpga.Word(0x9A144) & 2u, 0u) << "video output 1 off";

    // A commit that stopped short keeps its marks: the next one tries again. In expert mode 61 Mb/s
    // stays.
    encoder.CommitConfig();
    EXPECT_EQ(Count(m_Log, "DEBUG encoder not enabled"), 2u);
    Expert({{"vcuencodeExpertModeState", "1"}});
    // Set only once expert mode is on, so the commit accepts 61 and has no replacement to publish.
    // The row keeps the 25 of the first commit, and the warning count stays at 1.
    encoder.SetBitrate(61);
    encoder.CommitConfig();
    EXPECT_EQ(Value("videoencodeBitrate", ".2"), "25") << "not published again";
    EXPECT_EQ(Count(m_Log, "change it to 25Mbps"), 1u);
}

TEST_F(AvcHevcEncoderTest, TheCommitProgramsPayloadTypeOutputDelayAndQos)
{
    struct Case_t
    {
        const char* name;
        VideoCodec_e codec;
        uint32_t resolution;
        std::vector<std::pair<std::string, std::string>> expert;
        uint32_t payloadType;
        uint32_t delay;
        std::string qos;
    };
    // The encode mode has to stay the last entry, because the HEVC variant below changes it
    // through back().
    const std::vector<std::pair<std::string, std::string>> lowLatency = {
        {"vcuencodeExpertModeState", "1"}, {"vcuencodeLatencyMode", "5"},     {"vcuencodeInputDelayMode", "2"},
        {"vcuencodeInputDelayRatio", "35"}, {"vcuencodeEncodeMode", "0"}};
    auto hevcLowLatency = lowLatency;
    hevcLowLatency.back().second = "1";
    // At 60 Hz a frame lasts 16667 us, and 35% of that is 5833 us. With 10000 us for H.264 the sum
    // is 15833 us, with 4000 us for HEVC it is 9833 us. The sums differ by 6000 us and the
    // expected words by 540 (1604 - 1064), so the word counts 90 per millisecond, with 179 added
    // in both cases.
    const Case_t cases[] = {
        {"H.264 at 60 Hz: 5833 + 10000 us", VIDEO_CODEC_H264, 2, lowLatency, 96, 1604, "1"},
        {"HEVC: 5833 + 4000 us; encode mode 1", VIDEO_CODEC_HEVC, 2, hevcLowLatency, 99, 1064, "1"},
        {"outside expert mode the delay is 0; UHD", VIDEO_CODEC_H264, 3, {{"vcuencodeLatencyMode", "5"}}, 98, 0, "2"},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new recorder for each case, so the list compared below holds the calls of this case
        // alone.
        QW::Process::CRecordingRunner runner;
        // A value no case expects. Without it, the third case could find its 0 without the commit
        // having written anything.
        m_Fpga.SetWord(OUT_DELAY, 0xDEAD);
        Make(c.codec, Format(c.resolution));
        Expert(c.expert);  // its transaction commits
        EXPECT_EQ(m_Fpga.Word(PAYLOAD_TYPE), c.payloadType);
        EXPECT_EQ(m_Fpga.Word(OUT_DELAY), c.delay);
        EXPECT_EQ(runner.Calls(), (std::vector<std::vector<std::string>>{{"/etc/init.d/vcu_qos", c.qos}}));
        EXPECT_NE(m_Fpga.Word(0x9A144) & 2u, 0u) << "video output 1 on";
        // Gone before the row is put back, so that those writes reach no encoder and the next Make
        // doesn't overlap this one.
        m_Encoder.reset();
        // A write that changes nothing causes no commit, so the values must move away between
        // cases. Otherwise the third case would write 5 over 5 and still be in expert mode. The
        // input delay mode and ratio stay at 2 and 35, which shows that they don't count outside
        // expert mode.
        Expert({{"vcuencodeExpertModeState", "0"}, {"vcuencodeLatencyMode", "3"}, {"vcuencodeEncodeMode", "1"}});
    }
    EXPECT_EQ(Count(m_Log, "DEBUG stream format"), 2u);
    EXPECT_EQ(Count(m_Log, "delay mode manual, input delay 35%, encode delay 15833us, fpga delay 1604"), 1u);
}

TEST_F(AvcHevcEncoderTest, AnExpertChangeCommitsAfterItsTransaction)
{
    AvcHevcEncoder& encoder = Make(VIDEO_CODEC_H264, Format(2));
    // The first set-up, from which the counts below go on. The later ones come without a call to
    // CommitConfig.
    encoder.CommitConfig();
    EXPECT_EQ(Count(m_Log, "DEBUG Set Up VCU encoder"), 1u);
    Expert({{"vcuencodeGopSize", "60"}});
    EXPECT_EQ(Count(m_Log, "DEBUG Set Up VCU encoder"), 2u);
    Expert({{"vcuencodeGopSize", "60"}});
    EXPECT_EQ(Count(m_Log, "DEBUG Set Up VCU encoder"), 2u) << "the same value";

    // New HDR10 metadata commits once; the same again does nothing.
    Hdr10Meta_t meta;
    meta.hasContentLightLevel = true;
    meta.maxCll = 1000;
    encoder.ReceiveHdr10Meta(meta);
    // Both arrive before the schedule runs, and the second equals the first, so one commit and one
    // metadata update are expected.
    encoder.ReceiveHdr10Meta(meta);
    RunDue();
    EXPECT_EQ(Count(m_Log, "DEBUG Set Up VCU encoder"), 3u);
    EXPECT_EQ(Count(m_Log, "DEBUG Update HDR meta"), 1u);

    encoder.SetState(false);
    encoder.CommitConfig();
    // One for each of the three set-ups so far and one for this commit, which tears the chain down
    // and, being disabled, sets up nothing.
    EXPECT_EQ(Count(m_Log, "DEBUG Tear Down VCU encoder"), 4u);
    VideoEncoder::Status_t status;
    encoder.GetStatus(status);
    EXPECT_EQ(status.state, VideoEncoder::Status_t::STATE_NOT_ENCODING);
    EXPECT_EQ(status.outputFormat, Format(2));
}

// Pictures captured through the test FPGA, coded by the engine, read back by ffprobe.
class AvcHevcEncoderPeerTest : public AvcHevcEncoderTest
{
protected:
    static constexpr uint32_t FRAMES = 12;  // the first primes the capture

    // ffprobe's output as plain key=value lines, compared or searched as text.
    struct Probe_t
    {
        std::string stream;
        std::string sideData;
    };

    // Runs the chain on FRAMES captured frames and takes it down; the file and the ring's bytes.
    void Encode(VideoCodec_e codec, const Hdr10Meta_t* meta = nullptr)
    {
        // Set before the commit below starts the capture, so the FPGA gives exactly FRAMES frames.
        m_Fpga.frameLimit = FRAMES;
        AvcHevcEncoder& encoder = Make(codec, Format(1));
        std::vector<std::pair<std::string, std::string>> expert = {
            {"vcuencodeOutputFileState", "1"},
            {"vcuencodeOutputFilePath", "/out.es"},
            {"vcuencodeOutputTsState", "1"},
            {"vcuencodeOutputTsUrl", "udp://127.0.0.1:" + std::to_string(m_Sink.Port())}};
        if (codec == VIDEO_CODEC_HEVC)
        {
            // The automatic HEVC level leaves the frame rate out; libx265, which codes in place of
            // the VCU here, holds 720p60 to level 4 and above.
            encoder.SetProfileMode(VIDEO_PROFILE_MODE_MANUAL);
            // With metadata the picture is coded at 10 bits, set below, and the profile value
            // changes along with it from 15 to 17.
            expert.push_back({"vcuencodeHevcProfile", meta ? "17" : "15"});
            expert.push_back({"vcuencodeHevcLevel", "17"});
        }
        if (meta)
        {
            encoder.SetColorDepth(VIDEO_COLOR_DEPTH_10);
            encoder.ReceiveHdr10Meta(*meta);
        }
        Expert(expert);  // its transaction commits
        // Waits in real time, at most 6000 x 10 ms = 60 s. If the frames don't come, the assertion
        // leaves only Encode: m_File and m_RingBytes stay empty and the caller's checks still run.
        for (int i = 0; i < 6000 && m_Fpga.FramesDone() < FRAMES; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(m_Fpga.FramesDone(), FRAMES);
        // The chain has to be down before the file and the ring are read, as its threads may still
        // be writing the last pictures and the end of the stream.
        encoder.SetState(false);
        encoder.CommitConfig();
        m_File = ReadFile(m_Root("/out.es"));
        // The write position is taken as a byte count from the start of the ring. This holds the
        // whole stream only while the writer hasn't wrapped, which a dozen small pictures keep to.
        m_RingBytes.assign(m_Ring.begin(), m_Ring.begin() + m_Fpga.Word(VcuEncoderOutput::REG_WRITE_POS));
    }

    // `name` with the codec's extension, by which ffprobe knows a raw stream.
    Probe_t Probe(const std::string& bytes, const std::string& name)
    {
        const std::filesystem::path file = m_Scratch.Path() / name;
        // The temporary stream closes at the end of the statement, so all bytes are in the file
        // before ffprobe opens it.
        std::ofstream(file, std::ios::binary) << bytes;
        const auto stream = TestSupport::RunCommand(
            {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
             "stream=codec_name,width,height,nb_read_frames", "-of", "default=nw=1", file.string()},
            m_Scratch.Path());
        EXPECT_EQ(stream.status, 0) << name << ": " << stream.err;
        // The interval stops after one packet, so only side data at the start of the stream is
        // returned. The exit status isn't checked here; the run above covers that.
        const auto side = TestSupport::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-read_intervals",
                                                   "%+#1", "-show_entries", "frame_side_data", "-of", "default=nw=1",
                                                   file.string()},
                                                  m_Scratch.Path());
        return {stream.out, side.out};
    }

    // The ring without the 512-byte time-stamp blocks that open each access unit.
    std::string RingStream() const
    {
        // The length is given because the text opens with zero bytes, at which a plain C string
        // would end, leaving an empty marker that matches every block.
        static const std::string MARKER("\0\0\x01\x0C\xAB\xCD\xEF\x80", 8);
        std::string stream;
        for (size_t at = 0; at < m_RingBytes.size(); at += 512)
        {
            // Blocks are compared at multiples of 512 only, so the same bytes inside picture data
            // are kept. The last block may be shorter.
            const std::string block(m_RingBytes.begin() + long(at),
                                    m_RingBytes.begin() + long(std::min(at + 512, m_RingBytes.size())));
            if (block.compare(0, MARKER.size(), MARKER) != 0)
                stream += block;
        }
        return stream;
    }

    // The file holds the engine's stream; the ring the same with filler, zero fill and the end of
    // the stream, and ffprobe reads both alike.
    void CheckFileAndRing(VideoCodec_e codec)
    {
        const bool hevc = codec == VIDEO_CODEC_HEVC;
        Encode(codec);
        // One picture fewer than was captured, since the first frame only primes the capture: 12 -
        // 1 = 11.
        const std::string expected = std::string("codec_name=") + (hevc ? "hevc" : "h264") +
                                     "\nwidth=1280\nheight=720\nnb_read_frames=" + std::to_string(FRAMES - 1) + "\n";
        const std::string extension = hevc ? ".hevc" : ".h264";
        EXPECT_EQ(Probe(m_File, "file" + extension).stream, expected);
        const std::string ring = RingStream();
        EXPECT_EQ(Probe(ring, "ring" + extension).stream, expected);
        // An HEVC NAL unit header takes two bytes and an H.264 one a single byte, hence lengths of
        // 5 and 4.
        const std::string end = hevc ? std::string("\0\0\x01\x4A\x01", 5) : std::string("\0\0\x01\x0B", 4);
        EXPECT_NE(ring.find(end), std::string::npos);
        // The time-stamp blocks are already removed here, so the extra size is what the ring adds
        // within the stream.
        EXPECT_GT(ring.size(), m_File.size());
        EXPECT_EQ(m_RingBytes.size() % 512, 0u);

        // The transport stream: datagrams of seven packets, one video stream of the output size.
        std::string stream;
        for (const std::string& datagram : m_Sink.Finish())
        {
            // 7 packets x 188 bytes = 1316. Each packet must open with the transport stream's sync
            // byte 0x47.
            ASSERT_EQ(datagram.size(), 1316u);
            for (size_t at = 0; at < datagram.size(); at += 188)
                ASSERT_EQ(uint8_t(datagram[at]), 0x47);
            stream += datagram;
        }
        const std::filesystem::path ts = m_Scratch.Path() / "out.ts";
        std::ofstream(ts, std::ios::binary) << stream;
        const auto probe = TestSupport::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                    "stream=codec_name,width,height", "-of", "default=nw=1", ts.string()},
                                                   m_Scratch.Path());
        // ffprobe lists the stream of a transport stream twice, once under its program and once by
        // itself. The first half of the output is one full listing.
        EXPECT_EQ(probe.out.substr(0, probe.out.size() / 2),
                  std::string("codec_name=") + (hevc ? "hevc" : "h264") + "\nwidth=1280\nheight=720\n");
    }

    TestSupport::CTempFolder m_Scratch;
    TestSupport::CDatagramSink m_Sink;
    std::string m_File;
    std::vector<uint8_t> m_RingBytes;
};

TEST_F(AvcHevcEncoderPeerTest, CapturedPicturesBecomeAnH264FileAndRingStreamThatFfprobeReadsAlike)
{
    CheckFileAndRing(VIDEO_CODEC_H264);
}

TEST_F(AvcHevcEncoderPeerTest, CapturedPicturesBecomeAnHevcFileAndRingStreamThatFfprobeReadsAlike)
{
    CheckFileAndRing(VIDEO_CODEC_HEVC);
}

TEST_F(AvcHevcEncoderPeerTest, HdrMetadataOfTheInputReachesTheHevcStream)
{
    Hdr10Meta_t meta;
    meta.hasMasteringDisplay = true;
    meta.displayPrimaries[0] = {13250, 34500};
    meta.displayPrimaries[1] = {7500, 3000};
    meta.displayPrimaries[2] = {34000, 16000};
    meta.whitePoint = {15635, 16450};
    // Luminance counts in steps of 1/10000, as the denominator in ffprobe's output shows: 50 is
    // 0.005 and 10000000 is 1000.
    meta.minLuminance = 50;
    meta.maxLuminance = 10000000;
    meta.hasContentLightLevel = true;
    meta.maxCll = 1000;
    meta.maxFall = 400;
    // Passing the metadata also switches Encode to 10-bit colour and the matching profile. Only
    // the file is probed here, not the ring.
    Encode(VIDEO_CODEC_HEVC, &meta);
    const Probe_t probe = Probe(m_File, "hdr.hevc");
    EXPECT_NE(probe.sideData.find("max_luminance=10000000/10000"), std::string::npos) << probe.sideData;
    EXPECT_NE(probe.sideData.find("max_content=1000"), std::string::npos) << probe.sideData;
}
}  // namespace
