// The simulated receive path against a real sender: Debian's ffmpeg sends an H.264 and an HEVC
// stream as RTP to a group, from a namespace of the test's own across a veth pair; the model joins
// the group on the board's interface and writes the receive ring, and what a reader takes out of
// the ring as the decoder's receive stage does is a stream that ffprobe reads whole.

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sys/mman.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../support/CommandRun.h"
#include "../../../support/NetNamespace.h"
#include "../../../support/PeerProcess.h"
#include "../../../support/SimDevicesProcess.h"
#include "../../../support/SimReceiveRing.h"
#include "../../../support/TempFolder.h"
#include "FpgaMemAdapter.h"
#include "SimStreamReceiver.h"
#include "VcuDecoderInput.h"

namespace
{
constexpr uint32_t kGroup = 0xEF4D0001;  // 239.77.0.1
constexpr uint16_t kPort = 5004;
constexpr const char* kSender = "10.77.0.2";
constexpr const char* kOtherSource = "10.77.0.3";
constexpr int kFrames = 30;

struct Stream_t
{
    const char* name;
    bool hevc;
    uint8_t payloadType;
};

class SimStreamReceiverNetnsTest : public ::testing::TestWithParam<Stream_t>
{
protected:
    void SetUp() override
    {
        const std::string pid = std::to_string(::getpid());
        m_Namespaces.emplace(TestSupport::CNetNamespaces::End_t{"kvz-simrx-" + pid, "eth0", "02:4b:56:00:02:00", "10.77.0.1/24"},
                             TestSupport::CNetNamespaces::End_t{"kvz-simtx-" + pid, "peer0", "02:4b:56:00:01:00",
                                                                std::string(kSender) + "/24"});
        const std::string unavailable = m_Namespaces->Make();
        if (!unavailable.empty())
            GTEST_SKIP() << unavailable;
        ASSERT_EQ(m_Namespaces->Wire(), "");
        // The sender's group traffic leaves by its end of the pair.
        ASSERT_TRUE(m_Namespaces->RunInPeer({"route", "add", "224.0.0.0/4", "dev", "peer0"}));
        ASSERT_TRUE(m_Namespaces->RunInPeer({"address", "add", std::string(kOtherSource) + "/24", "dev", "peer0"}));
        ASSERT_TRUE(m_Namespaces->EnterUnit());
    }

    uint32_t& Reg(uint32_t offset) { return m_Window[offset / 4]; }

    // The decoder's server: the ring on, the four payload types, the video entry on the group.
    void SwitchOn()
    {
        m_Model.Reset();
        Program(m_Window.data());
        m_Model.Step(Now());
        ASSERT_TRUE(m_Model.Receiving()) << m_Model.Error();
    }

    static void Program(volatile uint32_t* window)
    {
        const auto Reg = [&](uint32_t offset) -> volatile uint32_t& { return window[offset / 4]; };
        Reg(CSimStreamReceiver::kRingEnable) = 1;
        Reg(CSimStreamReceiver::kPayloadTypes) = 0x63626160;
        Reg(CSimStreamReceiver::kRxPortSelect) = 0;
        Reg(CSimStreamReceiver::kRxTableAddress) = CSimStreamReceiver::kVideoEntry;
        Reg(CSimStreamReceiver::kRxTableData) = 0x80000551;
        Reg(CSimStreamReceiver::kRxTableData + 8) = kGroup >> 16;
        Reg(CSimStreamReceiver::kRxTableData + 12) = (kGroup & 0xFFFF) << 16 | kPort;
        Reg(CSimStreamReceiver::kRxTableStrobe) = 1;
        Reg(CSimStreamReceiver::kRxTableStrobe) = 0;
    }

    std::vector<std::string> FfmpegArgs(const Stream_t& stream, const char* source) const
    {
        std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                                         "testsrc2=size=320x240:rate=25", "-frames:v", std::to_string(kFrames)};
        if (stream.hevc)
            argv.insert(argv.end(), {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error:bframes=0"});
        else
            argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "0"});
        argv.insert(argv.end(), {"-bsf:v", "dump_extra", "-f", "rtp", "-payload_type", std::to_string(stream.payloadType),
                                 "rtp://239.77.0.1:" + std::to_string(kPort) + "?localaddr=" + source +
                                     "&ttl=1&pkt_size=1300"});
        return argv;
    }

    void ExpectWhole(const std::string& bytes, const Stream_t& stream)
    {
        const std::filesystem::path file = m_Scratch.Path() / (stream.hevc ? "ring.hevc" : "ring.h264");
        std::ofstream(file, std::ios::binary) << bytes;
        auto probe = Probe(file);
        EXPECT_EQ(probe["width"], "320");
        EXPECT_EQ(probe["height"], "240");
        EXPECT_EQ(probe["nb_read_frames"], std::to_string(kFrames));
    }

    static uint64_t Now()
    {
        return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count());
    }

    // ffmpeg's stream of kFrames pictures sent from `source`, as the devices loop steps the model
    // and the reader takes every batch; the byte stream the reader gathered.
    std::string SendAndTake(const Stream_t& stream, const char* source)
    {
        TestSupport::CPeerProcess ffmpeg;
        const std::string log = (m_Scratch.Path() / "ffmpeg.log").string();
        EXPECT_TRUE(ffmpeg.Start(FfmpegArgs(stream, source), log, m_Namespaces->PeerPath()));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int quietSteps = 0;
        while (std::chrono::steady_clock::now() < deadline)
        {
            const bool sending = ffmpeg.IsRunning();
            pollfd socket = {m_Model.Socket(), POLLIN, 0};
            const bool arrived = ::poll(&socket, 1, 5) > 0;
            if (m_Model.Step(Now()))
            {
                m_Reader.Pass();
                m_Model.Step(Now());
            }
            // Done once the sender ended and nothing came or waited for a while.
            quietSteps = sending || arrived || m_Model.Busy() ? 0 : quietSteps + 1;
            if (quietSteps > 40)
                break;
        }
        EXPECT_FALSE(ffmpeg.IsRunning()) << ffmpeg.Output();
        EXPECT_EQ(m_Reader.BadCuts(), 0u);
        return m_Reader.Stream();
    }

    // What ffprobe reads in a stream file: width, height and the frames it decoded (nb_read_frames).
    std::map<std::string, std::string> Probe(const std::filesystem::path& file)
    {
        const auto probed = TestSupport::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                                     "-show_entries", "stream=width,height,nb_read_frames", "-of",
                                                     "default=nw=1", file.string()},
                                                    m_Scratch.Path());
        EXPECT_EQ(probed.status, 0) << probed.err;
        std::map<std::string, std::string> fields;
        std::istringstream lines(probed.out);
        for (std::string line; std::getline(lines, line);)
            if (const auto eq = line.find('='); eq != std::string::npos)
                fields[line.substr(0, eq)] = line.substr(eq + 1);
        return fields;
    }

    std::optional<TestSupport::CNetNamespaces> m_Namespaces;
    TestSupport::CTempFolder m_Scratch;
    std::vector<uint32_t> m_Window = std::vector<uint32_t>(0x9A000 / 4);
    std::vector<uint8_t> m_Ring = std::vector<uint8_t>(CSimStreamReceiver::kRingSize);
    CSimStreamReceiver m_Model{m_Window.data(), m_Ring.data(), {"eth0"}};
    TestSupport::CSimReceiveRing m_Reader{m_Window.data(), m_Ring.data()};
};

TEST_P(SimStreamReceiverNetnsTest, TheRingCarriesTheSentStreamWhole)
{
    const Stream_t& stream = GetParam();
    SwitchOn();
    EXPECT_EQ(m_Model.Describe(), "239.77.0.1:5004 on eth0");
    ExpectWhole(SendAndTake(stream, kSender), stream);
    EXPECT_EQ(m_Model.StreamCounts().lost + m_Model.StreamCounts().late + m_Model.StreamCounts().damaged, 0u);
    for (const auto& block : m_Reader.Blocks())
        ASSERT_EQ(block.payloadType, stream.payloadType);
}

TEST_P(SimStreamReceiverNetnsTest, TheBoardsSourceFilterDecidesWhatArrives)
{
    const Stream_t& stream = GetParam();
    // The server's own membership: the group from one source only.
    const int membership = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(membership, 0);
    group_source_req request{};
    request.gsr_interface = ::if_nametoindex("eth0");
    auto* group = reinterpret_cast<sockaddr_in*>(&request.gsr_group);
    group->sin_family = AF_INET;
    group->sin_addr.s_addr = htonl(kGroup);
    auto* source = reinterpret_cast<sockaddr_in*>(&request.gsr_source);
    source->sin_family = AF_INET;
    ::inet_pton(AF_INET, kOtherSource, &source->sin_addr);
    ASSERT_EQ(::setsockopt(membership, IPPROTO_IP, MCAST_JOIN_SOURCE_GROUP, &request, sizeof request), 0);

    SwitchOn();
    EXPECT_EQ(m_Model.Describe(), "239.77.0.1:5004 on eth0 from 10.77.0.3");
    EXPECT_TRUE(SendAndTake(stream, kSender).empty()) << "a source the board did not ask for";
    EXPECT_GT(SendAndTake(stream, kOtherSource).size(), 1000u) << "the source it asked for";
    ::close(membership);
}

// The window of the board's memory file as the server's register accesses reach it.
class CMappedWindow : public IMemAdapter
{
public:
    explicit CMappedWindow(volatile uint32_t* words) : m_Words(words) {}
    using IMemAdapter::Read;
    using IMemAdapter::Write;
    uint32_t Read(uint32_t offset) override { return m_Words[offset / 4]; }
    void Write(uint32_t offset, uint32_t value) override { m_Words[offset / 4] = value; }
    bool IsValid() const override { return true; }

private:
    volatile uint32_t* m_Words;
};

// The devices process of a decoder board beside the decoder's own receive stage, VcuDecoderInput
// on the board's memory file: a pass over every written block, each released with a pulse too
// short for the process to see, the next pass at once.
TEST_P(SimStreamReceiverNetnsTest, TheDevicesProcessFillsTheRingTheReceiveStageReads)
{
    const Stream_t& stream = GetParam();
    const std::string sim = std::string(KORVALEN_BINARY_DIR) + "/sim/korvalen-sim";
    const std::filesystem::path root = m_Scratch.Path() / "decoder";
    const auto made = TestSupport::RunCommand({sim, "init", "--mode", "decoder", root.string()}, m_Scratch.Path());
    ASSERT_EQ(made.status, 0) << made.err;
    const int mem = ::open((root / "dev/mem").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(mem, 0);
    void* window = ::mmap(nullptr, 0x20000000, PROT_READ | PROT_WRITE, MAP_SHARED, mem, off_t(0x80000000));
    void* ring = ::mmap(nullptr, CSimStreamReceiver::kRingSize, PROT_READ | PROT_WRITE, MAP_SHARED, mem,
                        off_t(CSimStreamReceiver::kRingBase));
    ::close(mem);
    ASSERT_NE(window, MAP_FAILED);
    ASSERT_NE(ring, MAP_FAILED);
    auto* words = static_cast<volatile uint32_t*>(window);
    CMappedWindow store(words);
    std::string bytes;
    std::string stopped;  // the devices' line on the receiver's stop
    std::vector<uint8_t> codecs;
    std::vector<uint8_t> counters;  // each block's continuity counter, as the reader took them
    std::mutex mutex;
    {
        // Started here, it lives in the board's namespace.
        TestSupport::SimDevicesProcess devices(sim);
        ASSERT_TRUE(devices.Start(root)) << devices.ReadyLine();
        const FpgaMemAdapter::CScopedStore route(store);
        const VcuRingMemory::CScopedMemory ringRoute(static_cast<uint8_t*>(ring));
        VcuDecoderInput input;
        input.SubscribeFragment(VcuDecoderInput::FragmentFunctor_t::FromCallable(
            [&](const Vzm::Fragment& fragment)
            {
                std::lock_guard lock(mutex);
                bytes.append(reinterpret_cast<const char*>(fragment.GetData()), fragment.GetSize());
            }));
        input.SubscribeRawFragment(VcuDecoderInput::FragmentFunctor_t::FromCallable(
            [&](const Vzm::Fragment& fragment)
            {
                std::lock_guard lock(mutex);
                counters.push_back(uint8_t(fragment.GetData()[15] >> 2));
            }));
        input.SubscribeStreamCodec(VcuDecoderInput::CodecFunctor_t::FromCallable(
            [&](const HcCodec_e& codec)
            {
                std::lock_guard lock(mutex);
                codecs.push_back(uint8_t(codec));
            }));
        input.Configure(VcuDecodeInputConfig_t{});
        ASSERT_TRUE(input.Start());
        Program(words);
        EXPECT_EQ(devices.NextLine(), "korvalen-sim: stream receiver started: 239.77.0.1:5004 on eth0");

        TestSupport::CPeerProcess ffmpeg;
        ASSERT_TRUE(ffmpeg.Start(FfmpegArgs(stream, kSender), (m_Scratch.Path() / "ffmpeg.log").string(),
                                 m_Namespaces->PeerPath()));
        // Until the sender is done and the ring stays empty for a second.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        auto quietSince = std::chrono::steady_clock::now();
        uint32_t written = words[CSimStreamReceiver::kRingWriteIndex / 4];
        while (std::chrono::steady_clock::now() < deadline)
        {
            const uint32_t now = words[CSimStreamReceiver::kRingWriteIndex / 4];
            if (ffmpeg.IsRunning() || now != written ||
                words[CSimStreamReceiver::kRingReadIndex / 4] != now)
                quietSince = std::chrono::steady_clock::now();
            else if (std::chrono::steady_clock::now() - quietSince > std::chrono::seconds(1))
                break;
            written = now;
            ::usleep(10000);
        }
        EXPECT_FALSE(ffmpeg.IsRunning()) << ffmpeg.Output();
        input.Stop();
        EXPECT_EQ(devices.Stop(), 0);
        std::string line;
        while (!(line = devices.NextLine(2000)).empty() && line.find("stream receiver stopped") == std::string::npos)
        {
        }
        stopped = line;
        EXPECT_NE(line.find(" 0 packets lost, 0 late, 0 damaged"), std::string::npos) << line;
    }
    EXPECT_EQ(codecs, std::vector<uint8_t>{uint8_t(stream.hevc ? HC_CODEC_H265 : HC_CODEC_H264)});
    SCOPED_TRACE(stopped);
    // Every block taken once, in order: a block taken twice sets the counter back, one skipped on.
    std::string breaks;
    for (size_t i = 1; i < counters.size(); ++i)
        if (counters[i] != (counters[i - 1] + 1) % 64)
            breaks += " " + std::to_string(i) + ":" + std::to_string(counters[i - 1]) + "->" + std::to_string(counters[i]);
    EXPECT_EQ(breaks, "") << counters.size() << " blocks";
    ExpectWhole(bytes, stream);
    ::munmap(window, 0x20000000);
    ::munmap(ring, CSimStreamReceiver::kRingSize);
}

INSTANTIATE_TEST_SUITE_P(Codecs, SimStreamReceiverNetnsTest,
                         ::testing::Values(Stream_t{"H264", false, 96}, Stream_t{"HEVC", true, 97}),
                         [](const ::testing::TestParamInfo<Stream_t>& info) { return std::string(info.param.name); });
}  // namespace
