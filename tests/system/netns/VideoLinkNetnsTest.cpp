// An encoder and a decoder on simulated boards, each in a network namespace of the test's own whose
// "eth0" is one end of a veth pair: the encoder's H.264/HEVC output (AV group 2, row .2.1.1.1) is
// pointed at the decoder's input group with korvalen-ctl, as a user does it, and each side is
// looked at where a user or the FPGA would see it.

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../../support/CommandRun.h"
#include "../../support/NetNamespace.h"
#include "../../support/ServerProcess.h"
#include "../../support/SimDevicesProcess.h"
#include "../../support/TempFolder.h"

namespace fs = std::filesystem;

namespace
{
const std::string kServer = std::string(KORVALEN_BINARY_DIR) + "/server/korvalen-server";
const std::string kSim = std::string(KORVALEN_BINARY_DIR) + "/sim/korvalen-sim";
const std::string kCtl = std::string(KORVALEN_BINARY_DIR) + "/tools/korvalen-ctl/korvalen-ctl";
const std::string kSchema = std::string(KORVALEN_SOURCE_DIR) + "/schema";

// The row of the H.264/HEVC group's video stream on path 1, on both units.
const char* const kRow = ".2.1.1.1";
// What the decoder is told to take, and from whom (the encoder board's eth0).
const char* const kGroup = "239.193.59.1";
const uint16_t kPort = 5010;
const char* const kEncoderAddress = "10.0.0.61";

// Registers of the FPGA window (offsets from 0x80000000).
constexpr uint32_t kTxTableAddress = 0x90224;
constexpr uint32_t kTxTableData1 = 0x90228;
constexpr uint32_t kTxTableData2 = 0x9022c;
constexpr uint32_t kRxTableData1 = 0x90348;
constexpr uint32_t kRxTableData3 = 0x90350;
constexpr uint32_t kRxTableData4 = 0x90354;
constexpr uint32_t kVcuTxPayloadType = 0x91634;

// The IPv4 address in the host-order word that inet_pton gives.
uint32_t AddressWord(const std::string& text)
{
    in_addr address{};
    EXPECT_EQ(::inet_pton(AF_INET, text.c_str(), &address), 1) << text;
    return ntohl(address.s_addr);
}

// The servers and devices are other processes: this asks again until the condition holds or about
// 30 s passed.
bool Eventually(const std::function<bool()>& holds)
{
    for (int attempt = 0; attempt < 1500; ++attempt)
    {
        if (holds())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// One unit: its board root, the board's devices and the server, all started inside its namespace,
// so that the board's "eth0" is its end of the pair.
class CLinkedUnit
{
public:
    CLinkedUnit(const fs::path& base, const std::string& mode, std::string nameSpace)
        : m_Root(base / mode), m_NameSpace(std::move(nameSpace))
    {
        const TestSupport::CommandResult made =
            TestSupport::RunCommand({kSim, "init", "--mode", mode, m_Root.string()}, base);
        EXPECT_EQ(made.status, 0) << made.out << made.err;
        const TestSupport::CNetNamespaces::CEntry inside(m_NameSpace);
        EXPECT_TRUE(inside.IsEntered());
        m_Up = made.status == 0 && inside.IsEntered() && m_Devices.Start(m_Root) &&
               m_Server.Start(m_Root, m_Port, {"--schema", kSchema}) && m_Server.WaitReady();
    }

    bool IsUp() const { return m_Up; }
    const fs::path& Root() const { return m_Root; }
    pid_t ServerPid() const { return m_Server.Pid(); }
    std::string Log() const { return m_Server.Log(); }

    // korvalen-ctl on this unit's root, run inside its namespace (where its API listens).
    TestSupport::CommandResult Ctl(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv = {kCtl, "--root", m_Root.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const TestSupport::CNetNamespaces::CEntry inside(m_NameSpace);
        return TestSupport::RunCommand(argv, m_Root.parent_path());
    }
    bool Set(const std::string& label, const std::string& value, const std::string& inst = kRow) const
    {
        const TestSupport::CommandResult set = Ctl({"set", label, inst, value});
        EXPECT_EQ(set.status, 0) << label << " = " << value << ": " << set.err;
        return set.status == 0;
    }
    std::string Get(const std::string& label) const
    {
        std::string value = Ctl({"get", label, kRow}).out;
        if (!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    }

    // A word of the board's FPGA window, as `korvalen-sim reg` reads it.
    uint32_t Register(uint32_t offset) const
    {
        const TestSupport::CommandResult read = TestSupport::RunCommand(
            {kSim, "reg", m_Root.string(), std::to_string(offset)}, m_Root.parent_path());
        return read.status == 0 ? uint32_t(std::stoul(read.out, nullptr, 16)) : 0xdeadbeef;
    }

    // A file of the server's view of its namespace's network (/proc/PID/net/...).
    std::string NetFile(const std::string& name) const
    {
        return TestSupport::ReadWhole("/proc/" + std::to_string(m_Server.Pid()) + "/net/" + name);
    }

private:
    fs::path m_Root;
    std::string m_NameSpace;
    uint16_t m_Port = TestSupport::ServerProcess::FreePort();
    TestSupport::SimDevicesProcess m_Devices{kSim};
    TestSupport::ServerProcess m_Server{kServer};
    bool m_Up = false;
};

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

class VideoLinkNetnsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why = m_Namespaces.Make();
        if (why.empty())
            why = m_Namespaces.Wire();
        // Both ends as on a board: loopback up, multicast sent out of eth0.
        for (const bool unit : {true, false})
        {
            for (const std::vector<std::string>& step :
                 {std::vector<std::string>{"link", "set", "lo", "up"},
                  std::vector<std::string>{"route", "add", "224.0.0.0/4", "dev", "eth0"}})
            {
                if (why.empty() && !(unit ? m_Namespaces.RunInUnit(step) : m_Namespaces.RunInPeer(step)))
                    why = "could not set up the namespaces (" + step[0] + ")";
            }
        }
        if (!why.empty())
            GTEST_SKIP() << why;
    }

    // The decoder takes the group from the encoder's address only; the encoder is then pointed at
    // what the decoder reports it takes, both with korvalen-ctl.
    void Connect(const CLinkedUnit& encoder, const CLinkedUnit& decoder)
    {
        // The decoder shows what arrives on its IP group 2 (the H.264/HEVC one). Its IP inputs
        // take the unit's output state from the first change of outputState: the value is read
        // at their start, before the output's group that holds it exists, so a fresh decoder
        // receives nothing until its output is switched off and on again.
        ASSERT_TRUE(decoder.Set("inputselectionIpGroup", "2", ".0"));
        ASSERT_TRUE(decoder.Set("outputState", "2", ".0"));
        ASSERT_TRUE(decoder.Set("outputState", "1", ".0"));
        ASSERT_TRUE(decoder.Set("ipmxinputIgmpSourceFilterMode", "1"));
        ASSERT_TRUE(decoder.Set("ipmxinputSourceIpAddress", kEncoderAddress));
        ASSERT_TRUE(decoder.Set("ipmxinputIpAddress", kGroup));
        ASSERT_TRUE(decoder.Set("ipmxinputPort", std::to_string(kPort)));
        const std::string group = decoder.Get("ipmxinputIpAddress");
        const std::string port = decoder.Get("ipmxinputPort");
        ASSERT_EQ(group, kGroup);
        ASSERT_EQ(port, std::to_string(kPort));
        ASSERT_TRUE(encoder.Set("ipmxoutputDestinationIpAddressMode", "2"));
        ASSERT_TRUE(encoder.Set("ipmxoutputDestinationIpAddress", group));
        ASSERT_TRUE(encoder.Set("ipmxoutputDestinationPort", port));
    }

    const std::string m_Pid = std::to_string(::getpid());
    TestSupport::CNetNamespaces m_Namespaces{
        {"kvz-vidtx-" + m_Pid, "eth0", "02:4b:56:00:01:00", std::string(kEncoderAddress) + "/24"},
        {"kvz-vidrx-" + m_Pid, "eth0", "02:4b:56:00:02:00", "10.0.0.62/24"}};
    TestSupport::CTempFolder m_Folder{"korvalen-videolink"};
};
}  // namespace

TEST_F(VideoLinkNetnsTest, TheEncodersOutputIsPointedAtTheDecodersInputGroup)
{
    CLinkedUnit encoder(m_Folder.Path(), "encoder", m_Namespaces.UnitPath());
    CLinkedUnit decoder(m_Folder.Path(), "decoder", m_Namespaces.PeerPath());
    ASSERT_TRUE(encoder.IsUp());
    ASSERT_TRUE(decoder.IsUp());
    ASSERT_NO_FATAL_FAILURE(Connect(encoder, decoder));
    ASSERT_TRUE(encoder.Set("videoencodeCodec", "1", ".2"));

    // The decoder's server has joined the group on its eth0, for the encoder's address only, and
    // its receive table's last entry takes the group's port into the group 2 video channel (3).
    EXPECT_TRUE(Eventually([&] { return HasJoined(decoder.NetFile("igmp"), kGroup); }))
        << decoder.NetFile("igmp");
    EXPECT_TRUE(
        Eventually([&] { return IncludesOnly(decoder.NetFile("mcfilter"), kGroup, kEncoderAddress); }))
        << decoder.NetFile("mcfilter");
    const uint32_t group = AddressWord(kGroup);
    EXPECT_TRUE(
        Eventually([&] { return decoder.Register(kRxTableData4) == ((group & 0xffff) << 16 | kPort); }));
    EXPECT_EQ(decoder.Register(kRxTableData3), group >> 16);
    EXPECT_EQ(decoder.Register(kRxTableData1) >> 12, 0x80003u);

    // The encoder's transmit table's last entry: channel 3 on port eth0 sends to the group's MAC
    // (01:00:5e and its low 23 bits) at the port.
    EXPECT_TRUE(
        Eventually([&] { return encoder.Register(kTxTableData2) == ((group & 0xffff) << 16 | kPort); }));
    EXPECT_EQ(encoder.Register(kTxTableAddress), 1u << 3 | 3u);
    EXPECT_EQ(encoder.Register(kTxTableData1), 0x01005e00u | (group >> 16 & 0x7f));
    // H.264 in the encoder's mode: 98 in mode 1 (each picture on its own), else 96.
    const uint32_t payloadType = encoder.Ctl({"get", "vcuencodeEncodeMode", ".1"}).out == "1\n" ? 98 : 96;
    EXPECT_TRUE(Eventually([&] { return encoder.Register(kVcuTxPayloadType) == payloadType; }))
        << encoder.Register(kVcuTxPayloadType);
}
