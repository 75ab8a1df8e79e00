// The RS-232 tunnel of running servers, each on a simulated board whose UART is a pseudo-terminal
// the test holds, in network namespaces of the test's own: socat as a peer of an encoder, and an
// encoder with a decoder whose tunnel client is bound to "eth0".

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../../support/ApiTestClient.h"
#include "../../support/CommandRun.h"
#include "../../support/NetNamespace.h"
#include "../../support/Program.h"
#include "../../support/Pty.h"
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

// A simulated board of the given mode whose UART is a pseudo-terminal of the test, with its server
// started in the namespace (the calling thread's while it is built).
class CUnit
{
public:
    CUnit(const fs::path& base, const std::string& mode, const std::string& nameSpacePath)
        : m_Root(base / mode), m_Port(TestSupport::ServerProcess::FreePort()), m_NameSpace(nameSpacePath)
    {
        const TestSupport::CommandResult made =
            TestSupport::RunCommand({kSim, "init", "--mode", mode, m_Root.string()}, base);
        EXPECT_EQ(made.status, 0) << made.out << made.err;
        const TestSupport::CNetNamespaces::CEntry inside(m_NameSpace);
        m_Up = made.status == 0 && inside.IsEntered() && m_Pty.LinkAt(m_Root / "dev/ttyUL2") &&
               m_Server.Start(m_Root, m_Port, {"--schema", kSchema}) && m_Server.WaitReady();
    }

    bool IsUp() const { return m_Up; }
    TestSupport::CPty& Uart() { return m_Pty; }

    std::string Value(const std::string& label)
    {
        const TestSupport::CNetNamespaces::CEntry inside(m_NameSpace);
        return TestSupport::ApiTestClient(m_Port, m_Server.Token()).Value(label, ".1");
    }
    unsigned Set(const std::string& opsJson)
    {
        const TestSupport::CNetNamespaces::CEntry inside(m_NameSpace);
        return TestSupport::ApiTestClient(m_Port, m_Server.Token()).Post("/api/v1/txn", opsJson).status;
    }
    // The server is another process: this asks again until the value comes or about 20 s passed.
    bool WaitForValue(const std::string& label, const std::string& value)
    {
        for (int attempt = 0; attempt < 1000; ++attempt)
        {
            if (Value(label) == value)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    fs::path m_Root;
    uint16_t m_Port;
    std::string m_NameSpace;
    TestSupport::CPty m_Pty;
    TestSupport::ServerProcess m_Server{kServer};
    bool m_Up = false;
};

class SerialTunnelNetnsTest : public ::testing::Test
{
protected:
    // An encoder-side namespace and a peer-side one, joined by a veth pair named eth0 on both sides.
    std::string MakeNamespaces()
    {
        const std::string unavailable = m_Namespaces.Make();
        if (!unavailable.empty())
            return unavailable;
        if (!m_Namespaces.Wire().empty() || !m_Namespaces.RunInUnit({"link", "set", "lo", "up"}) ||
            !m_Namespaces.RunInPeer({"link", "set", "lo", "up"}))
            return "could not wire the namespaces";
        return "";
    }

    const std::string m_Pid = std::to_string(::getpid());
    TestSupport::CNetNamespaces m_Namespaces{
        {"kvz-serialenc-" + m_Pid, "eth0", "02:00:00:00:52:01", "10.78.0.1/24"},
        {"kvz-serialdec-" + m_Pid, "eth0", "02:00:00:00:52:02", "10.78.0.2/24"}};
    TestSupport::CTempFolder m_Folder{"korvalen-serial"};
};
}  // namespace

TEST_F(SerialTunnelNetnsTest, SocatBytesReachTheUartAndComeBack)
{
    const std::string unavailable = MakeNamespaces();
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    CUnit encoder(m_Folder.Path(), "encoder", m_Namespaces.UnitPath());
    ASSERT_TRUE(encoder.IsUp());

    // socat, in the other namespace, on port 65129 of the encoder's eth0.
    TestSupport::CProgram peer(
        {kIp, "netns", "exec", "kvz-serialdec-" + m_Pid, kSocat, "-", "TCP:10.78.0.1:65129"},
        TestSupport::CProgram::Piped);
    ASSERT_TRUE(encoder.WaitForValue("serialConnectServerStatus", "1"));
    const std::string line("AT+PING\r\n\x00\x7F\xFF", 12);
    ASSERT_TRUE(peer.Write(line));
    EXPECT_EQ(encoder.Uart().Read(line.size()), line);
    // The far end of the line echoes; the bytes come back to socat unchanged.
    ASSERT_TRUE(encoder.Uart().Write(line));
    EXPECT_EQ(peer.Read(line.size()), line);
}

TEST_F(SerialTunnelNetnsTest, ADecoderBoundToEth0TunnelsBetweenTwoUarts)
{
    const std::string unavailable = MakeNamespaces();
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    CUnit encoder(m_Folder.Path(), "encoder", m_Namespaces.UnitPath());
    CUnit decoder(m_Folder.Path(), "decoder", m_Namespaces.PeerPath());
    ASSERT_TRUE(encoder.IsUp());
    ASSERT_TRUE(decoder.IsUp());

    ASSERT_EQ(decoder.Set(R"({"ops": [{"label": "serialConnectNic", "inst": ".1", "value": "1"},
        {"label": "serialConnectIpAddress", "inst": ".1", "value": "10.78.0.1"},
        {"label": "serialConnectState", "inst": ".1", "value": "1"}]})"),
              200u);
    ASSERT_TRUE(decoder.WaitForValue("serialConnectClientStatus", "1"));
    ASSERT_TRUE(encoder.WaitForValue("serialConnectServerStatus", "1"));

    ASSERT_TRUE(encoder.Uart().Write("from the encoder's line"));
    EXPECT_EQ(decoder.Uart().Read(23), "from the encoder's line");
    ASSERT_TRUE(decoder.Uart().Write("and back\r\n"));
    EXPECT_EQ(encoder.Uart().Read(10), "and back\r\n");
}
