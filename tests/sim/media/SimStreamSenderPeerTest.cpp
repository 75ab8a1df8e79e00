// The transmit side of a simulated encoder against real peers: the stream is one Debian's ffmpeg
// made, written into the ring by the server's own ring writer; tshark decodes the RTP the model
// sends, and ffmpeg receives it from an SDP while ffprobe reads what ffmpeg kept.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../support/CommandRun.h"
#include "../../support/FfmpegStreams.h"
#include "../../support/FreePort.h"
#include "../../support/PeerProcess.h"
#include "../../support/TempFolder.h"
#include "../../support/UdpCapture.h"
#include "StreamSenderFixture.h"

namespace
{
using namespace StreamSenderTest;

struct Peer_t
{
    const char* name;
    bool hevc;
    uint8_t payloadType;
};

// Each test makes its own stream in a temporary folder and runs once for each Peer_t. The board
// side moves only when a test steps it, while the peers are real processes.
class SimStreamSenderPeerTest : public ::testing::TestWithParam<Peer_t>
{
protected:
    TestSupport::StreamRecipe_t Recipe() const
    {
        TestSupport::StreamRecipe_t recipe;
        recipe.name = GetParam().hevc ? "stream.hevc" : "stream.h264";
        recipe.hevc = GetParam().hevc;
        recipe.size = "640x360";
        // 30 pictures at 30 a second are one second of stream, and one picture lasts 3000 ticks of
        // the 90 kHz RTP clock, the step both tests use for their stamps.
        recipe.rate = 30;
        recipe.frames = 30;
        recipe.repeatHeaders = true;
        return recipe;
    }
    std::vector<std::string> Units()
    {
        const std::filesystem::path file = TestSupport::MakeStream(m_Folder.Path(), Recipe());
        return TestSupport::AccessUnits(TestSupport::ReadWhole(file), GetParam().hevc);
    }
    // The encoder is started last, when the output and its registers are already set, so the first
    // unit finds everything in place. The receiver's port must be open before this, as UDP keeps
    // nothing for a socket that comes later.
    void StartBoard(uint16_t port)
    {
        m_Board.sender.Reset();
        m_Board.sender.SetOutput(LoopbackOutput(port));
        m_Board.ProgramOutput(GetParam().payloadType, 0x12345678, true);
        m_Board.encoder.Start(GetParam().hevc);
    }

    TestSupport::CTempFolder m_Folder{"korvalen-simsend"};
    CBoard m_Board;
};

TEST_P(SimStreamSenderPeerTest, TsharkDecodesTheRtpWithThePayloadTypeAndAMarkerEndingEachAccessUnit)
{
    const std::vector<std::string> units = Units();
    ASSERT_EQ(units.size(), 30u);
    CReceiver receiver;
    StartBoard(receiver.Port());
    std::vector<std::vector<uint8_t>> payloads;
    for (size_t i = 0; i < units.size(); ++i)
    {
        m_Board.encoder.PutAccessUnit(units[i], uint32_t(i * 3000));
        m_Board.Step();
        // Taken after every picture, so the datagrams do not pile up in the receiver over the
        // whole run.
        for (CReceiver::Datagram_t& d : receiver.Take())
            payloads.push_back(std::move(d.bytes));
    }
    const std::filesystem::path capture = m_Folder.Path() / "rtp.pcap";
    // The capture is put together from the received payloads, so tshark reads a file and needs no
    // rights to listen on an interface.
    std::ofstream(capture, std::ios::binary) << TestSupport::UdpCaptureOf(payloads, receiver.Port());

    const std::string codec = GetParam().hevc ? "h265" : "h264";
    const std::string pt = std::to_string(GetParam().payloadType);
    // The two -d rules tell tshark what it cannot know from the ports alone: that this UDP port
    // carries RTP, and which codec the dynamic payload type means. With occurrence=f a field that
    // appears several times in a packet gives its first value only, which keeps one cell a column.
    const TestSupport::CommandResult decoded =
        TestSupport::RunCommand({"tshark",
                                 "-r",
                                 capture.string(),
                                 "-d",
                                 "udp.port==" + std::to_string(receiver.Port()) + ",rtp",
                                 "-d",
                                 "rtp.pt==" + pt + "," + codec,
                                 "-T",
                                 "fields",
                                 "-E",
                                 "occurrence=f",
                                 "-e",
                                 "rtp.p_type",
                                 "-e",
                                 "rtp.marker",
                                 "-e",
                                 "rtp.seq",
                                 "-e",
                                 "rtp.timestamp",
                                 "-e",
                                 codec + ".start.bit",
                                 "-e",
                                 codec + ".end.bit",
                                 "-e",
                                 "frame.len"},
                                m_Folder.Path());
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    std::istringstream lines(decoded.out);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(lines, line);)
    {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        // A packet that is not a fragment has empty start and end cells. Filling the row up to
        // seven cells keeps the fixed indexes below valid even for a short line.
        fields.resize(7);
        rows.push_back(fields);
    }
    ASSERT_EQ(rows.size(), payloads.size());
    size_t markers = 0;
    size_t fragmented = 0;
    bool inFragment = false;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const std::vector<std::string>& row = rows[i];
        ASSERT_EQ(row[0], pt);
        // A change of timestamp, or the end of the capture, is what ends an access unit; the
        // marker must agree with it in both directions.
        const bool lastOfUnit = i + 1 == rows.size() || rows[i + 1][3] != row[3];
        ASSERT_EQ(row[1], lastOfUnit ? "1" : "0") << "packet " << i;
        markers += lastOfUnit;
        if (i > 0)
        {
            ASSERT_EQ(std::stoul(row[2]), (std::stoul(rows[i - 1][2]) + 1) % 65536);
        }
        // The count already includes this packet if it ends its unit, so that one is taken off
        // again: on the last packet of the third unit markers is 3, and the stamp is 2 * 3000 =
        // 6000.
        ASSERT_EQ(row[3], std::to_string((markers - lastOfUnit) * 3000));
        // Fragments start, run on and end in order; a whole unit comes between them only.
        if (!row[4].empty())
        {
            // A start bit has to come exactly when no fragment is open: a second start inside a
            // unit fails, and so does a continuation without a start.
            ASSERT_EQ(row[4] == "1", !inFragment) << "packet " << i;
            fragmented += row[4] == "1";
            inFragment = row[5] != "1";
        }
        else
        {
            ASSERT_FALSE(inFragment) << "packet " << i;
        }
        // Ethernet, IPv4 and UDP headers around it: the IP packet fits a 1500-byte MTU.
        ASSERT_LE(std::stoul(row[6]) - 14, 1500u);
    }
    EXPECT_EQ(markers, units.size());
    EXPECT_FALSE(inFragment);
    EXPECT_GT(fragmented, 0u) << "the intra pictures are longer than a packet";
}

// Every port ffmpeg has open for UDP, from the kernel's table.
bool UdpPortOpen(uint16_t port)
{
    // A line reads like "  123: 0100007F:1388 00000000:0000", with the port in four upper-case hex
    // digits. Port 5000 is looked up as ":1388 ". The table holds the sockets of all processes,
    // not ffmpeg's alone, and if it cannot be read the answer is false.
    std::ifstream table("/proc/net/udp");
    char hex[8];
    std::snprintf(hex, sizeof hex, ":%04X ", port);
    for (std::string line; std::getline(table, line);)
        if (line.find(hex) != std::string::npos && line.find(hex) < 20)
            return true;
    return false;
}

// An even UDP port on the loopback that is free now, with the odd one above it.
uint16_t FreeUdpPair()
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        // Clearing the lowest bit gives the even port of the pair: 40001 becomes 40000, and 40000
        // and 40001 are both tried. RTP goes to the even port and RTCP to the odd one above. The
        // bind below decides, since the port was not asked for as a UDP one here.
        const uint16_t port = uint16_t(TestSupport::FreePort() & 0xFFFE);
        bool free = port != 0;
        for (uint16_t p : {port, uint16_t(port + 1)})
        {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(p);
            free = free && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
        }
        if (free)
            return port;
    }
    return 0;
}

TEST_P(SimStreamSenderPeerTest, FfmpegReceivesTheStreamFromAnSdpAndFfprobeReadsItsSize)
{
    const std::vector<std::string> units = Units();
    ASSERT_FALSE(units.empty());
    const std::string pt = std::to_string(GetParam().payloadType);
    const std::filesystem::path sdp = m_Folder.Path() / "stream.sdp";
    const std::filesystem::path kept = m_Folder.Path() / (GetParam().hevc ? "kept.hevc" : "kept.h264");
    TestSupport::CPeerProcess ffmpeg;
    // One deadline covers both the start of ffmpeg and the wait for its pictures.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Another program may take the port between the look and ffmpeg's start: then ffmpeg ends at
    // once, and another port is tried.
    uint16_t port = 0;
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt)
    {
        const uint16_t candidate = FreeUdpPair();
        ASSERT_NE(candidate, 0);
        // The stream object is a temporary, so the SDP is written out and closed at the end of
        // this statement, before ffmpeg opens it. H.264 needs packetization-mode=1 because the
        // long units come as fragments. No parameter sets are given, so ffmpeg has to find them in
        // the stream.
        std::ofstream(sdp)
            << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=korvalen\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
            << "m=video " << candidate << " RTP/AVP " << pt << "\r\n"
            << "a=rtpmap:" << pt << (GetParam().hevc ? " H265" : " H264") << "/90000\r\n"
            << (GetParam().hevc ? "" : "a=fmtp:" + pt + " packetization-mode=1\r\n");
        // With -frames:v 20 ffmpeg ends by itself, which is what stops the sending loop below.
        // Copying without decoding means ffprobe later reads the size from the very parameter sets
        // that were sent. The whitelist is needed because an SDP file leads ffmpeg on to udp and
        // rtp.
        ASSERT_TRUE(ffmpeg.Start({"/usr/bin/ffmpeg", "-v", "error", "-y", "-protocol_whitelist",
                                  "file,udp,rtp", "-i", sdp.string(), "-frames:v", "20", "-c", "copy", "-f",
                                  GetParam().hevc ? "hevc" : "h264", kept.string()},
                                 (m_Folder.Path() / "ffmpeg.log").string()));
        // Pictures sent before the socket is open would be lost, so nothing is sent until the port
        // shows up in the table.
        while (!UdpPortOpen(candidate) && ffmpeg.IsRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (ffmpeg.IsRunning() && UdpPortOpen(candidate))
            port = candidate;
        else
            ffmpeg.Stop();
    }
    ASSERT_NE(port, 0) << ffmpeg.Output();

    // The stream runs on, picture after picture at its rate, until ffmpeg has the pictures it
    // asked for: it may drop the first ones while it learns the stream.
    StartBoard(port);
    uint32_t stamp = 0;
    for (size_t i = 0; ffmpeg.IsRunning() && std::chrono::steady_clock::now() < deadline; ++i)
    {
        // The 30 units are played in a loop, but the stamp runs on, so the receiver sees one
        // stream that never jumps back.
        m_Board.encoder.PutAccessUnit(units[i % units.size()], stamp);
        stamp += 3000;
        // The model's clock moves a full picture time, 33.3 ms, for about 5 ms of real time: the
        // stream reaches ffmpeg several times faster than its nominal rate.
        m_Board.Step(1000000000ull / 30);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // pacing, not a wait
    }
    ASSERT_FALSE(ffmpeg.IsRunning()) << "ffmpeg did not get its pictures: " << ffmpeg.Output();
    ASSERT_TRUE(std::filesystem::exists(kept)) << ffmpeg.Output();
    EXPECT_GT(m_Board.sender.Reports(), 0u);

    const TestSupport::StreamProbe_t probe = TestSupport::ProbeStream(kept, m_Folder.Path());
    EXPECT_EQ(probe.stream.at("width"), "640");
    EXPECT_EQ(probe.stream.at("height"), "360");
    EXPECT_GE(probe.frames, 20);
}

// The two H.264 rows differ only in the payload type. The names become part of the test names,
// where letters and digits are allowed.
INSTANTIATE_TEST_SUITE_P(Codecs, SimStreamSenderPeerTest,
                         ::testing::Values(Peer_t{"H264", false, 96}, Peer_t{"H264GopMode1", false, 98},
                                           Peer_t{"Hevc", true, 97}),
                         [](const auto& info) { return std::string(info.param.name); });
}  // namespace
