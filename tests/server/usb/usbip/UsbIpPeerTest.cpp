// Debian's usbip program as the peer of our exporting end.

#include <poll.h>
#include <unistd.h>

#include <thread>

#include "../../../support/TempFolder.h"
#include "UsbIpSupport.h"
#include "usbipd.h"

using namespace UsbIpTest;

namespace
{
// Runs the installed usbip command against the exporting functions over loopback. A test starts
// ServeOne, runs the command, and joins the server thread before it reads m_Result and m_Busid,
// which that thread writes without a lock. The command gets the base fixture's port, so it reaches
// the listener that SetUp opened.
const char* const USBIP = "/usr/sbin/usbip";

class UsbIpPeer : public UsbIpBoard
{
protected:
    void SetUp() override
    {
        UsbIpBoard::SetUp();
        ASSERT_TRUE(fs::exists(USBIP)) << "scripts/setup installs Debian's usbip";
        ASSERT_EQ(usbipd_init(), 0);
        m_Listen = usbipd_listen();
        ASSERT_GE(m_Listen, 0);
    }
    void TearDown() override
    {
        // The thread polls and accepts on m_Listen, so it has to end before the socket is closed.
        // A std::thread destroyed while joinable would also end the whole program. After a test's
        // own join this does nothing.
        if (m_Server.joinable())
            m_Server.join();
        ::close(m_Listen);
        usbipd_uninit();
        UsbIpBoard::TearDown();
    }

    // Serves one request of the peer's connection and closes it, as the exporter does; gives up
    // when no peer connects within 10 s.
    void ServeOne()
    {
        m_Server = std::thread(
            [this]
            {
                pollfd ready{m_Listen, POLLIN, 0};
                if (::poll(&ready, 1, 10000) != 1)
                    return;
                const int fd = usbipd_accept(m_Listen);
                char busid[64] = "";
                m_Result = usbipd_recv_attaching(fd, busid, sizeof busid);
                m_Busid = busid;
                ::close(fd);
            });
    }

    TestSupport::CommandResult Usbip(const std::vector<std::string>& args)
    {
        // The port is an option of usbip itself, so it stands before the subcommand that args
        // begins with.
        std::vector<std::string> argv = {USBIP, "--tcp-port", m_PortText};
        argv.insert(argv.end(), args.begin(), args.end());
        return TestSupport::RunCommand(argv, m_Scratch.Path());
    }

    TestSupport::CTempFolder m_Scratch;
    int m_Listen = -1;
    // Neither test expects 1, so a thread that gave up waiting for a peer cannot pass for a served
    // request (0) or a refused one (-1).
    int m_Result = 1;
    std::string m_Busid;
    std::thread m_Server;
};

TEST_F(UsbIpPeer, ADeviceListRequestGetsNoList)
{
    ServeOne();
    const auto result = Usbip({"list", "-r", "127.0.0.1"});
    m_Server.join();
    // The exporter sends nothing back and closes the connection, which the command has to report
    // as a failure.
    EXPECT_NE(result.status, 0) << result.out << result.err;
    EXPECT_EQ(m_Result, -1);
    EXPECT_TRUE(Logged("usbip: error: received an unknown opcode: 0x8005")) << Messages();
}

TEST_F(UsbIpPeer, AttachImportsTheExportedDevice)
{
    ServeOne();
    const auto result = Usbip({"attach", "-r", "127.0.0.1", "-b", "1-1.2"});
    m_Server.join();
    // Our end served the import whether or not this machine can attach it.
    EXPECT_EQ(m_Result, 0) << Messages();
    EXPECT_EQ(m_Busid, "1-1.2");
    EXPECT_TRUE(Logged("usbip: info: import request busid 1-1.2: complete"));
    EXPECT_NE(Read(Board(DEVICE_PATH) / "usbip_sockfd"), "");
    // These are the machine's own paths and not the board's: the command is a separate program
    // that needs the real controller and root rights.
    if (!fs::exists("/sys/devices/platform/vhci_hcd.0") || ::geteuid() != 0)
    {
        EXPECT_NE(result.status, 0);
        GTEST_SKIP() << "vhci-hcd is not loaded on this machine, so usbip attach ends "
                        "after the import exchange: "
                     << result.err;
    }
    ASSERT_EQ(result.status, 0) << result.err;
    const auto ports = Usbip({"port"});
    EXPECT_NE(ports.out.find("1-1.2"), std::string::npos) << ports.out;
    const size_t at = ports.out.find("Port ");
    ASSERT_NE(at, std::string::npos);
    // The number follows the five characters of "Port ". stoi stops at the first character that is
    // no digit and the round trip drops leading zeros, so "Port 00:" gives "0".
    const std::string port = std::to_string(std::stoi(ports.out.substr(at + 5)));
    EXPECT_EQ(Usbip({"detach", "-p", port}).status, 0);
}
}  // namespace
