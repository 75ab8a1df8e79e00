// An encoder and a decoder on simulated boards, each in a network namespace of the test's own whose
// "eth0" is one end of a veth pair: the encoder's H.264/HEVC output is pointed at the decoder's
// input group with korvalen-ctl, as a user does it, and each side is looked at where a user or the
// FPGA would see it.

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../../support/FfmpegPicture.h"
#include "../../support/PeerProcess.h"
#include "../../support/TempFolder.h"
#include "../../support/TestPictureCheck.h"
#include "../../support/VideoLink.h"

namespace
{
using TestSupport::AddressWord;
using TestSupport::Eventually;
using TestSupport::kEncoderAddress;
using TestSupport::kLinkGroup;
using TestSupport::kLinkPort;
using TestSupport::kVcuTxPayloadType;

// Registers of the FPGA window (offsets from 0x80000000).
constexpr uint32_t kTxTableAddress = 0x90224;
constexpr uint32_t kTxTableData1 = 0x90228;
constexpr uint32_t kTxTableData2 = 0x9022c;
constexpr uint32_t kRxTableData1 = 0x90348;
constexpr uint32_t kRxTableData3 = 0x90350;
constexpr uint32_t kRxTableData4 = 0x90354;

// The groups that eth0 has joined, from the namespace's /proc/net/igmp (each as the kernel prints
// it: the address's bytes in memory order, in hex).
bool HasJoined(const std::string& igmp, const std::string& group)
{
    in_addr address{};
    ::inet_pton(AF_INET, group.c_str(), &address);
    char word[9];
    std::snprintf(word, sizeof word, "%08X", address.s_addr);
    std::istringstream lines(igmp);
    bool onEth0 = false;
    for (std::string line; std::getline(lines, line);)
    {
        if (!line.empty() && line[0] != '\t')
            onEth0 = line.find("\teth0") != std::string::npos;
        else if (onEth0 && line.find(word) != std::string::npos)
            return true;
    }
    return false;
}

// Whether eth0's membership of the group takes the source only (/proc/net/mcfilter: index, device,
// group, source, include and exclude counts).
bool IncludesOnly(const std::string& mcfilter, const std::string& group, const std::string& source)
{
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "0x%08x 0x%08x", AddressWord(group), AddressWord(source));
    std::istringstream lines(mcfilter);
    bool found = false;
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream fields(line);
        std::string index, device, multicast, from;
        unsigned long include = 0, exclude = 0;
        if (!(fields >> index >> device >> multicast >> from >> include >> exclude) || device != "eth0")
            continue;
        if (multicast + " " + from != wanted || include != 1 || exclude != 0)
            return false;
        found = true;
    }
    return found;
}

struct RtpPacket_t
{
    std::string payloadType;
    std::string marker;
    std::string timestamp;
};

// tshark on the decoder's eth0 for two seconds: the RTP packets that reach it for the link's
// group and port.
std::vector<RtpPacket_t> CaptureRtp(const TestSupport::CLinkedUnit& decoder,
                                    const std::filesystem::path& scratch)
{
    const std::string port = std::to_string(kLinkPort);
    const TestSupport::CNetNamespaces::CEntry inside(decoder.NameSpace());
    const TestSupport::CommandResult got = TestSupport::RunCommand(
        {"tshark", "-n",
         "-i",     "eth0",
         "-a",     "duration:2",
         "-f",     "udp and dst host " + std::string(kLinkGroup) + " and dst port " + port,
         "-d",     "udp.port==" + port + ",rtp",
         "-T",     "fields",
         "-E",     "occurrence=f",
         "-e",     "rtp.p_type",
         "-e",     "rtp.marker",
         "-e",     "rtp.timestamp"},
        scratch);
    EXPECT_EQ(got.status, 0) << got.err;
    std::vector<RtpPacket_t> packets;
    std::istringstream lines(got.out);
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream fields(line);
        RtpPacket_t packet;
        if (fields >> packet.payloadType >> packet.marker >> packet.timestamp)
            packets.push_back(packet);
    }
    return packets;
}

// The markers and time stamps of the packets around packet i, a line each.
std::string Around(const std::vector<RtpPacket_t>& packets, size_t i)
{
    std::string lines;
    for (size_t j = i < 8 ? 0 : i - 8; j < packets.size() && j < i + 8; ++j)
        lines += std::to_string(j) + ": " + packets[j].marker + " " + packets[j].timestamp + "\n";
    return lines;
}

// What the encoder sends, told as an SDP from what it reports: its eth0's address, its output's
// destination and port, the codec and payload type it is set to.
std::string EncoderSdp(const TestSupport::CVideoLink& link, const std::string& codec, uint32_t payloadType)
{
    TestSupport::CLinkedUnit& encoder = const_cast<TestSupport::CVideoLink&>(link).Encoder();
    const std::string source = link.Get(encoder, "networkadapterIpAddress", ".1");
    const std::string group = link.Get(encoder, "ipmxoutputDestinationIpAddress");
    const std::string pt = std::to_string(payloadType);
    return "v=0\r\no=- 0 0 IN IP4 " + source + "\r\ns=korvalen\r\nc=IN IP4 " + group + "/64\r\nt=0 0\r\n" +
           "m=video " + link.Get(encoder, "ipmxoutputDestinationPort") + " RTP/AVP " + pt + "\r\n" +
           "a=source-filter: incl IN IP4 " + group + " " + source + "\r\n" + "a=rtpmap:" + pt + " " + codec +
           "/90000\r\n" + (codec == "H264" ? "a=fmtp:" + pt + " packetization-mode=1\r\n" : "");
}

class VideoLinkNetnsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Folder.Path().empty());
        const std::string why = m_Link.MakeNamespaces();
        if (!why.empty())
            GTEST_SKIP() << why;
        ASSERT_EQ(m_Link.Start(), "");
        ASSERT_EQ(m_Link.Connect(), "");
    }

    uint32_t Register(const TestSupport::CLinkedUnit& unit, uint32_t offset) const
    {
        return unit.Register(m_Link.Programs().sim, offset);
    }

    TestSupport::CTempFolder m_Folder{"korvalen-videolink"};
    TestSupport::CVideoLink m_Link{m_Folder.Path(), TestSupport::CVideoLink::ThisBuild(),
                                   std::to_string(::getpid())};
    TestSupport::CLinkedUnit& m_Encoder = m_Link.Encoder();
    TestSupport::CLinkedUnit& m_Decoder = m_Link.Decoder();
};
}  // namespace

TEST_F(VideoLinkNetnsTest, TheEncodersOutputIsPointedAtTheDecodersInputGroup)
{
    ASSERT_EQ(m_Link.Set(m_Encoder, "videoencodeCodec", ".2", "1"), "");

    // The decoder's server has joined the group on its eth0, for the encoder's address only, and
    // its receive table's last entry takes the group's port into the group 2 video channel (3).
    EXPECT_TRUE(Eventually([&] { return HasJoined(m_Decoder.NetFile("igmp"), kLinkGroup); }))
        << m_Decoder.NetFile("igmp");
    EXPECT_TRUE(
        Eventually([&] { return IncludesOnly(m_Decoder.NetFile("mcfilter"), kLinkGroup, kEncoderAddress); }))
        << m_Decoder.NetFile("mcfilter");
    const uint32_t group = AddressWord(kLinkGroup);
    EXPECT_TRUE(Eventually(
        [&] { return Register(m_Decoder, kRxTableData4) == ((group & 0xffff) << 16 | kLinkPort); }));
    EXPECT_EQ(Register(m_Decoder, kRxTableData3), group >> 16);
    EXPECT_EQ(Register(m_Decoder, kRxTableData1) >> 12, 0x80003u);

    // The encoder's transmit table's last entry: channel 3 on port eth0 sends to the group's MAC
    // (01:00:5e and its low 23 bits) at the port.
    EXPECT_TRUE(Eventually(
        [&] { return Register(m_Encoder, kTxTableData2) == ((group & 0xffff) << 16 | kLinkPort); }));
    EXPECT_EQ(Register(m_Encoder, kTxTableAddress), 1u << 3 | 3u);
    EXPECT_EQ(Register(m_Encoder, kTxTableData1), 0x01005e00u | (group >> 16 & 0x7f));
    const uint32_t payloadType = m_Link.PayloadType(TestSupport::kLinkCodecs[0]);
    EXPECT_TRUE(Eventually([&] { return Register(m_Encoder, kVcuTxPayloadType) == payloadType; }))
        << Register(m_Encoder, kVcuTxPayloadType);
}

// The encoder's H.264, then HEVC, on the link: tshark sees RTP of the payload type the encoder is
// set to, the marker bit on the last packet of each access unit (before its time stamp changes);
// ffmpeg, given an SDP of what the encoder sends, keeps a stream that ffprobe reads with the size
// and rate of the encoder's 1080p60 source.
TEST_F(VideoLinkNetnsTest, TheEncodersStreamCrossesTheLinkAsRtp)
{
    for (const TestSupport::LinkCodec_t& codec : TestSupport::kLinkCodecs)
    {
        SCOPED_TRACE(codec.name);
        const uint32_t payloadType = m_Link.PayloadType(codec);
        ASSERT_EQ(m_Link.SendWith(codec), "");

        const std::vector<RtpPacket_t> packets = CaptureRtp(m_Decoder, m_Folder.Path());
        // An access unit ends where the time stamp changes (two may share one stamp, each marked);
        // the intra pictures are longer than a packet, so some packets are not the last.
        size_t units = 0;
        size_t inner = 0;
        for (size_t i = 0; i + 1 < packets.size(); ++i)
        {
            ASSERT_EQ(packets[i].payloadType, std::to_string(payloadType)) << "packet " << i;
            if (packets[i + 1].timestamp != packets[i].timestamp)
            {
                ASSERT_EQ(packets[i].marker, "1") << "packet " << i << " of\n" << Around(packets, i);
                ++units;
            }
            inner += packets[i].marker == "0";
        }
        EXPECT_GE(units, 10u) << "two seconds of the stream";
        EXPECT_GT(inner, 0u);

        const std::filesystem::path sdp = m_Folder.Path() / (std::string(codec.name) + ".sdp");
        const std::filesystem::path kept = m_Folder.Path() / (std::string(codec.name) + ".mkv");
        std::ofstream(sdp) << EncoderSdp(m_Link, codec.name, payloadType);
        {
            TestSupport::CPeerProcess ffmpeg;
            ASSERT_TRUE(
                ffmpeg.Start({"/usr/bin/ffmpeg", "-v", "error", "-y", "-protocol_whitelist", "file,udp,rtp",
                              "-i", sdp.string(), "-frames:v", "30", "-c", "copy", kept.string()},
                             (m_Folder.Path() / "ffmpeg.log").string(), m_Decoder.NameSpace()));
            ASSERT_TRUE(Eventually([&] { return !ffmpeg.IsRunning(); })) << ffmpeg.Output();
            ASSERT_TRUE(std::filesystem::exists(kept)) << ffmpeg.Output();
        }
        std::map<std::string, std::string> probe;
        for (const auto& [key, value] :
             TestSupport::ProbeFields({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                       "stream=codec_name,width,height,r_frame_rate", "-of",
                                       "default=noprint_wrappers=1", kept.string()},
                                      m_Folder.Path()))
            probe[key] = value;
        EXPECT_EQ(probe["codec_name"], codec.probed);
        EXPECT_EQ(probe["width"], "1920");
        EXPECT_EQ(probe["height"], "1080");
        EXPECT_EQ(probe["r_frame_rate"], "60/1");
    }
}

// The decoder's display shows the colour bars of the encoder's test picture, sent as H.264.
TEST_F(VideoLinkNetnsTest, TheDecodersDisplayShowsTheEncodersColourBars)
{
    ASSERT_EQ(m_Link.SwitchTo(TestSupport::kLinkCodecs[0]), "");
    // The display's latest picture, taken when it next changes.
    const std::filesystem::path shown = m_Folder.Path() / "shown.png";
    m_Link.NextCount();
    std::filesystem::copy_file(m_Decoder.Root() / "var/lib/korvalen-sim/display/latest.png", shown,
                               std::filesystem::copy_options::overwrite_existing);
    const TestSupport::PictureProbe_t picture = TestSupport::ProbePicture(shown);
    ASSERT_EQ(picture.width, 1920);
    ASSERT_EQ(picture.height, 1080);
    const std::string rgb = TestSupport::DecodePictureAs(shown, "rgb24");
    ASSERT_EQ(rgb.size(), size_t(1920) * 1080 * 3);
    TestSupport::ExpectBars(reinterpret_cast<const uint8_t*>(rgb.data()), 1920, 1080, 10);
}
