// A simulated decoder's USB/IP exporter announcing its keyboard to socat, which listens on the
// encoder's control port 65128, in a network namespace of the test's own so that the fixed port
// is free.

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

    std::string Value(const std::string& label)
    {
        const TestSupport::CNetNamespaces::CEntry inside(m_Namespaces.UnitPath());
        return TestSupport::ApiTestClient(m_Port, m_Server.Token()).Value(label, ".1");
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
    const fs::path root = m_Folder.Path() / "decoder";
    const TestSupport::CommandResult made =
        TestSupport::RunCommand({kSim, "init", "--mode", "decoder", root.string()}, m_Folder.Path());
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    {
        const TestSupport::CNetNamespaces::CEntry inside(m_Namespaces.UnitPath());
        ASSERT_TRUE(inside.IsEntered());
        ASSERT_TRUE(m_Server.Start(root, m_Port, {"--schema", kSchema}) && m_Server.WaitReady());
    }
    // socat as the encoder, on the decoder's own loopback.
    TestSupport::CProgram encoder({kIp, "netns", "exec", "kvz-usbipdec-" + m_Pid, kSocat, "-",
                                   "TCP-LISTEN:65128,bind=127.0.0.1,reuseaddr"},
                                  TestSupport::CProgram::Piped);
    ASSERT_TRUE(WaitForValue("usbipserverConnectStatus", "2"));
    {
        const TestSupport::CNetNamespaces::CEntry inside(m_Namespaces.UnitPath());
        ASSERT_EQ(
            TestSupport::ApiTestClient(m_Port, m_Server.Token())
                .Post("/api/v1/txn",
                      R"({"ops": [{"label": "usbipserverServerIpAddress", "inst": ".1", "value": "127.0.0.1"},
                          {"label": "usbipserverEnable", "inst": ".1", "value": "1"}]})")
                .status,
            200u);
    }
    ASSERT_TRUE(WaitForValue("usbipserverConnectStatus", "1"));
    EXPECT_EQ(encoder.Read(14), "[export:1-1.2]");
}
