// A simulated decoder's USB/IP exporter announcing its keyboard to socat, which listens on the
// encoder's control port 65128, and to a simulated encoder's importer, in a network namespace of
// the test's own so that the fixed port is free.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../../support/ApiTestClient.h"
#include "../../support/CommandRun.h"
#include "../../support/NetNamespace.h"
#include "../../support/Program.h"
#include "../../support/ServerProcess.h"
#include "../../support/TempFolder.h"

namespace fs = std::filesystem;

namespace
{
const std::string kServer = std::string(KORVALEN_BINARY_DIR) + "/server/korvalen-server";
const std::string kSim = std::string(KORVALEN_BINARY_DIR) + "/sim/korvalen-sim";
const std::string kSchema = std::string(KORVALEN_SOURCE_DIR) + "/schema";
const char* const kSocat = "/usr/bin/socat";
const char* const kIp = ::access("/usr/sbin/ip", X_OK) == 0 ? "/usr/sbin/ip" : "/sbin/ip";

// The local ports of the TCP connections to remotePort that the process holds open, from its
// descriptors and its namespace's socket table.
std::set<uint16_t> ConnectedPorts(pid_t pid, uint16_t remotePort)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::set<std::string> sockets;
    std::error_code ec;
    for (auto it = fs::directory_iterator(proc + "/fd", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
    {
        const std::string target = fs::read_symlink(it->path(), ec).string();
        if (!ec && target.rfind("socket:[", 0) == 0)
            sockets.insert(target.substr(8, target.size() - 9));
    }
    std::set<uint16_t> ports;
    std::ifstream table(proc + "/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line))
    {
        // "sl local rem st tx:rx tr:when retrnsmt uid timeout inode ..."
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode;
        if (state == "01" && sockets.count(inode) != 0 &&
            std::stoul(remote.substr(remote.find(':') + 1), nullptr, 16) == remotePort)
            ports.insert(uint16_t(std::stoul(local.substr(local.find(':') + 1), nullptr, 16)));
    }
    return ports;
}

class UsbIpNetnsTest : public ::testing::Test
{
protected:
    std::string MakeNamespaces()
    {
        const std::string unavailable = m_Namespaces.Make();
        if (!unavailable.empty())
            return unavailable;
        if (!m_Namespaces.Wire().empty() || !m_Namespaces.RunInUnit({"link", "set", "lo", "up"}))
            return "could not wire the namespaces";
        return "";
    }

    bool StartUnit(TestSupport::ServerProcess& server, const std::string& mode, uint16_t port)
    {
        const fs::path root = m_Folder.Path() / mode;
        const TestSupport::CommandResult made =
            TestSupport::RunCommand({kSim, "init", "--mode", mode, root.string()}, m_Folder.Path());
        EXPECT_EQ(made.status, 0) << made.out << made.err;
        const TestSupport::CNetNamespaces::CEntry inside(m_Namespaces.UnitPath());
        EXPECT_TRUE(inside.IsEntered());
        return made.status == 0 && inside.IsEntered() && server.Start(root, port, {"--schema", kSchema}) &&
               server.WaitReady();
    }

    // The decoder's exporter is sent to an encoder on its loopback: the HTTP status of the change.
    unsigned EnableTowardsLoopback()
    {
        const TestSupport::CNetNamespaces::CEntry inside(m_Namespaces.UnitPath());
        return TestSupport::ApiTestClient(m_Port, m_Server.Token())
            .Post("/api/v1/txn",
                  R"({"ops": [{"label": "usbipserverServerIpAddress", "inst": ".1", "value": "127.0.0.1"},
                      {"label": "usbipserverEnable", "inst": ".1", "value": "1"}]})")
            .status;
    }

    std::string Value(const std::string& label)
    {
        const TestSupport::CNetNamespaces::CEntry inside(m_Namespaces.UnitPath());
        return TestSupport::ApiTestClient(m_Port, m_Server.Token()).Value(label, ".1");
    }
    // The servers are other processes: this asks again until the condition holds or about 20 s
    // passed.
    static bool Eventually(const std::function<bool()>& holds)
    {
        for (int attempt = 0; attempt < 1000; ++attempt)
        {
            if (holds())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    bool WaitForValue(const std::string& label, const std::string& value)
    {
        return Eventually([&] { return Value(label) == value; });
    }

    const std::string m_Pid = std::to_string(::getpid());
    TestSupport::CNetNamespaces m_Namespaces{
        {"kvz-usbipdec-" + m_Pid, "eth0", "02:00:00:00:53:01", "10.79.0.1/24"},
        {"kvz-usbippeer-" + m_Pid, "eth0", "02:00:00:00:53:02", "10.79.0.2/24"}};
    TestSupport::CTempFolder m_Folder{"korvalen-usbip"};
    const uint16_t m_Port = TestSupport::ServerProcess::FreePort();
    TestSupport::ServerProcess m_Server{kServer};
};
}  // namespace

TEST_F(UsbIpNetnsTest, TheDecoderConnectsToItsEncoderAndAnnouncesItsKeyboard)
{
    const std::string unavailable = MakeNamespaces();
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    ASSERT_TRUE(StartUnit(m_Server, "decoder", m_Port));
    // socat as the encoder, on the decoder's own loopback.
    TestSupport::CProgram encoder({kIp, "netns", "exec", "kvz-usbipdec-" + m_Pid, kSocat, "-",
                                   "TCP-LISTEN:65128,bind=127.0.0.1,reuseaddr"},
                                  TestSupport::CProgram::Piped);
    ASSERT_TRUE(WaitForValue("usbipserverConnectStatus", "2"));
    ASSERT_EQ(EnableTowardsLoopback(), 200u);
    ASSERT_TRUE(WaitForValue("usbipserverConnectStatus", "1")) << m_Server.Log();
    EXPECT_EQ(encoder.Read(14), "[export:1-1.2]");
}

// An encoder and a decoder on simulated boards, on one loopback: the decoder's exporter, told to
// connect to 127.0.0.1, reaches the encoder's importer, which records it as its exporter and
// hears its keyboard announced.
TEST_F(UsbIpNetnsTest, TheEncoderServesTheDecoderThatConnectsToIt)
{
    const std::string unavailable = MakeNamespaces();
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    TestSupport::ServerProcess encoder{kServer};
    ASSERT_TRUE(StartUnit(encoder, "encoder", TestSupport::ServerProcess::FreePort()));
    ASSERT_TRUE(StartUnit(m_Server, "decoder", m_Port));
    ASSERT_EQ(EnableTowardsLoopback(), 200u);
    ASSERT_TRUE(WaitForValue("usbipserverConnectStatus", "1"));

    // "add client <address>:<port>(<socket>)", the port being the decoder's end of its connection.
    const std::regex added(R"(kvz\.usbipclient: add client 127\.0\.0\.1:([0-9]+)\([0-9]+\))");
    std::smatch match;
    std::string log;
    ASSERT_TRUE(Eventually(
        [&]
        {
            log = encoder.Log();
            return std::regex_search(log, match, added);
        }))
        << log;
    const uint16_t port = uint16_t(std::stoul(match[1].str()));
    EXPECT_EQ(ConnectedPorts(m_Server.Pid(), 65128), std::set<uint16_t>{port});
    // The decoder's announcement reaches the importer, which tries the import.
    EXPECT_TRUE(
        Eventually([&] { return encoder.Log().find("try to attach 127.0.0.1/1-1.2") != std::string::npos; }))
        << encoder.Log();
}
