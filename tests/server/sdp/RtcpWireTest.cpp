// The packets an encoder writes, as the FPGA puts them on the wire, read by a peer no one here
// wrote: each goes into a capture file as the payload of a UDP datagram, and tshark decodes it as
// RTCP. tshark reads the profile-specific extension in a layout of its own (and so calls the
// media-info block malformed); what is checked is the RFC 3550 sender report it decodes and the
// extension's "X1" type.

#include "RtcpController.h"
#include "RtcpTestSupport.h"

#include "../../support/CommandRun.h"
#include "../../support/TempFolder.h"
#include "../../support/UdpCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr uint16_t kRtcpPort = 5005;

class RtcpWireTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(m_Board.Open(true), ""); }
    void TearDown() override
    {
        m_Controller.reset();
        m_Board.Close();
    }

    QW::Clock::CManualScope m_Clock;
    RtcpTest::UnitBoard m_Board;
    RtcpTest::FpgaRtcpModel m_Mem;
    IpmxFpgaHal m_Hal{m_Mem};
    QW::CSchedule m_Schedule;
    std::unique_ptr<RtcpController> m_Controller;
    TestSupport::CTempFolder m_Folder{"korvalen-rtcp"};
};

TEST_F(RtcpWireTest, TsharkDecodesEveryPacketWrittenAsASenderReport)
{
    m_Board.Write("inputselectionAudioChannelLayout", ".0", "19");
    m_Board.Write("audioencodeOutputCodecType", ".1", "2");
    m_Board.Write("ptpRefClock", ".1", "ptp=IEEE1588-2008:00-11-22-FF-FE-33-44-55:127");
    m_Controller = std::make_unique<RtcpController>(m_Board.Server(), m_Schedule, m_Hal);
    RtcpTest::RunSchedule(m_Schedule);
    m_Board.Write("hdrStatus", ".0", "1");
    m_Board.Write("videoencodeOutputFormat", ".2", "42");
    RtcpTest::RunSchedule(m_Schedule);

    std::vector<std::vector<uint32_t>> packets;
    for (const RtcpTest::FpgaRtcpModel::Packet_t& packet : m_Mem.TakePackets())
        packets.push_back(packet.words);
    ASSERT_EQ(packets.size(), 6u);
    const std::filesystem::path capture = m_Folder.Path() / "rtcp.pcap";
    std::vector<std::vector<uint8_t>> payloads;
    for (const std::vector<uint32_t>& words : packets)
        payloads.push_back(RtcpTest::WireBytes(words));
    std::ofstream(capture, std::ios::binary) << TestSupport::UdpCaptureOf(payloads, kRtcpPort);

    const TestSupport::CommandResult decoded = TestSupport::RunCommand(
        {"tshark", "-r", capture.string(), "-d", "udp.port==" + std::to_string(kRtcpPort) + ",rtcp", "-T", "fields",
         "-E", "occurrence=f", "-e", "rtcp.version", "-e", "rtcp.padding", "-e", "rtcp.rc", "-e", "rtcp.pt", "-e",
         "rtcp.length", "-e", "rtcp.senderssrc", "-e", "rtcp.timestamp.ntp.msw", "-e", "rtcp.timestamp.ntp.lsw", "-e",
         "rtcp.timestamp.rtp", "-e", "rtcp.sender.packetcount", "-e", "rtcp.sender.octetcount", "-e",
         "rtcp.profile-specific-extension.type"},
        m_Folder.Path());
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    std::istringstream lines(decoded.out);
    std::vector<std::string> seen;
    for (std::string line; std::getline(lines, line);)
        seen.push_back(line);
    ASSERT_EQ(seen.size(), packets.size()) << decoded.out;
    for (size_t i = 0; i < packets.size(); ++i)
    {
        const std::string expected = "2\t0\t0\t200\t" + std::to_string(packets[i].size() - 1) +
                                     "\t0x12345678\t0\t0\t0\t0\t0\t22577";
        EXPECT_EQ(seen[i], expected) << "packet " << i;
    }
}
}  // namespace
