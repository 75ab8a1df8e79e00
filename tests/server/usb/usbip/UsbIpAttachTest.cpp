// The importing end against our exporting end on loopback, through UsbIpUtils as the importer and
// exporter call it: the vhci attach, the port record, its read-back and the detach.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "../../LogCapture.h"
#include "UsbIpSupport.h"
#include "UsbIpUtils.h"
#include "usbip_attach.h"
#include "usbipd.h"

using namespace UsbIpTest;

namespace
{
int IntOption(int fd, int level, int name)
{
    int value = -1;
    socklen_t length = sizeof value;
    return ::getsockopt(fd, level, name, &value, &length) == 0 ? value : -1;
}

long TimeoutS(int fd, int name)
{
    timeval value{};
    socklen_t length = sizeof value;
    return ::getsockopt(fd, SOL_SOCKET, name, &value, &length) == 0 ? value.tv_sec : -1;
}

void ExpectImportOptions(int fd)
{
    EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 2);
    EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 1);
    EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 3);
    EXPECT_EQ(TimeoutS(fd, SO_RCVTIMEO), 6);
    EXPECT_EQ(TimeoutS(fd, SO_SNDTIMEO), 6);
    EXPECT_NE(IntOption(fd, IPPROTO_TCP, TCP_NODELAY), 0);
}

class UsbIpAttach : public UsbIpBoard
{
protected:
    void SetUp() override
    {
        UsbIpBoard::SetUp();
        UsbIpUtils::ClientInit();
        ASSERT_TRUE(UsbIpUtils::DaemonInit());
        m_Listen = UsbIpUtils::DaemonListen();
        ASSERT_GE(m_Listen, 0);
    }
    void TearDown() override
    {
        if (m_Server.joinable())
            m_Server.join();
        for (int fd : {m_Attached, m_Served, m_Listen})
            if (fd >= 0)
                ::close(fd);
        UsbIpUtils::DaemonUninit();
        UsbIpUtils::ClientUninit();
        UsbIpBoard::TearDown();
    }

    // Serves one connection as the exporter does.
    void Serve()
    {
        m_Server = std::thread(
            [this]
            {
                m_Served = UsbIpUtils::DaemonAccept(m_Listen);
                m_Imported = UsbIpUtils::DaemonReceiveAttaching(m_Served, m_ServedBusid);
            });
    }
    void Join() { m_Server.join(); }

    fs::path Record(int port) const { return Board("/var/run/vhci_hcd/port" + std::to_string(port)); }

    LogCapture m_Log{"kvz.usbiputils"};
    int m_Listen = -1;
    int m_Served = -1;
    int m_Attached = -1;
    bool m_Imported = false;
    std::string m_ServedBusid = "(none)";
    std::thread m_Server;
};

TEST_F(UsbIpAttach, AttachImportsIntoAFreePortAndRecordsTheConnection)
{
    Serve();
    m_Attached = UsbIpUtils::AttachDevice("127.0.0.1", "1-1.2", NETWORK_CONNECTOR_ETH1);
    Join();
    ASSERT_GE(m_Attached, 0) << Messages();
    EXPECT_TRUE(m_Imported);
    EXPECT_EQ(m_ServedBusid, "1-1.2");
    EXPECT_TRUE(m_Log.WaitForLine("usbipd accept attaching success, dev 1-1.2 fd " + std::to_string(m_Served)));
    EXPECT_TRUE(m_Log.WaitForLine("usbip attach dev 1-1.2(" + std::to_string(m_Attached) + ") success"));

    // The exporter's driver got the served socket; the vhci port 0 (high speed) got the attach
    // socket with device id bus 1 device 3 and speed 3.
    EXPECT_EQ(Read(Board(DEVICE_PATH) / "usbip_sockfd"), std::to_string(m_Served) + "\n");
    EXPECT_EQ(Read(Board(std::string(VHCI) + "/attach")), "0 " + std::to_string(m_Attached) + " 65539 3");
    EXPECT_EQ(Read(Record(0)), "127.0.0.1 " + m_PortText + " 1-1.2 " + std::to_string(m_Attached) + "\n");
    struct stat info{};
    ASSERT_EQ(::stat(Record(0).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(Record(0).parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    {
        SCOPED_TRACE("attach socket");
        ExpectImportOptions(m_Attached);
    }
    {
        SCOPED_TRACE("served socket");
        ExpectImportOptions(m_Served);
    }

    // The kernel shows the device on port 0 as 3-1 of the vhci bus.
    Put(Board(std::string(VHCI) + "/status"), VhciStatus("3-1"));
    std::string host;
    std::string remoteBusid;
    int socket = -1;
    ASSERT_TRUE(UsbIpUtils::GetRemoteInfo("3-1", host, remoteBusid, socket));
    EXPECT_EQ(host, "127.0.0.1");
    EXPECT_EQ(remoteBusid, "1-1.2");
    EXPECT_EQ(socket, m_Attached);
    EXPECT_FALSE(UsbIpUtils::GetRemoteInfo("3-2", host, remoteBusid, socket));

    ASSERT_TRUE(UsbIpUtils::DetachDevice("3-1"));
    EXPECT_EQ(Read(Board(std::string(VHCI) + "/detach")), "0");
    EXPECT_FALSE(fs::exists(Record(0).parent_path()));
    EXPECT_TRUE(Logged("usbip: info: Port 0 is now detached!"));

    // No port holds it: nothing to do, which counts as done.
    EXPECT_TRUE(UsbIpUtils::DetachDevice("3-4"));
    EXPECT_TRUE(Logged("usbip: error: Invalid busid 3-4"));
}

TEST_F(UsbIpAttach, SuperSpeedDevicesTakeTheSuperSpeedHubAndBusyPortsAreSkipped)
{
    Put(Board(std::string(DEVICE_PATH) + "/speed"), "5000\n");
    std::string status = VhciStatus();
    // Port 8 is taken on the super-speed hub: the next free one is 9.
    status.replace(status.find("ss  0008 004"), 12, "ss  0008 006");
    Put(Board(std::string(VHCI) + "/status"), status);
    Serve();
    m_Attached = UsbIpUtils::AttachDevice("127.0.0.1", "1-1.2", NETWORK_CONNECTOR_ETH0);
    Join();
    ASSERT_GE(m_Attached, 0) << Messages();
    EXPECT_EQ(Read(Board(std::string(VHCI) + "/attach")), "9 " + std::to_string(m_Attached) + " 65539 5");
    EXPECT_TRUE(fs::exists(Record(9)));
}

TEST_F(UsbIpAttach, RefusedImportsAndFailedRecordsLeaveNoAttachedPort)
{
    // The exporter has no such device: status 4, the attach socket is closed, nothing recorded.
    Serve();
    EXPECT_LT(UsbIpUtils::AttachDevice("127.0.0.1", "1-1.3", NETWORK_CONNECTOR_ETH0), 0);
    Join();
    EXPECT_FALSE(m_Imported);
    EXPECT_EQ(m_ServedBusid, "(none)");
    EXPECT_TRUE(Logged("usbip: error: Attach Request for 1-1.3 failed - Device not found"));
    EXPECT_TRUE(m_Log.WaitForLine("usbip attach dev 1-1.3(-1) failed"));
    char byte;
    EXPECT_EQ(::recv(m_Served, &byte, 1, 0), 0);  // the peer closed its end
    EXPECT_EQ(Read(Board(std::string(VHCI) + "/attach")), "");
    EXPECT_FALSE(fs::exists(Record(0).parent_path()));

    // The record cannot be written: the port is detached again before the socket goes.
    ::close(m_Served);
    m_Served = -1;
    Put(Board("/var/run/vhci_hcd"), "not a folder");
    Serve();
    EXPECT_LT(UsbIpUtils::AttachDevice("127.0.0.1", "1-1.2", NETWORK_CONNECTOR_ETH0), 0);
    Join();
    EXPECT_TRUE(Logged("usbip: error: record connection"));
    EXPECT_NE(Read(Board(std::string(VHCI) + "/attach")), "");
    EXPECT_EQ(Read(Board(std::string(VHCI) + "/detach")), "0");
}

TEST_F(UsbIpAttach, NoExporterOnThePortGivesANegativeResultAndNoRecord)
{
    const std::string closed = std::to_string(TestSupport::FreePort());
    usbip_setup_port_number(closed.c_str());
    EXPECT_LT(UsbIpUtils::AttachDevice("127.0.0.1", "1-1.2", NETWORK_CONNECTOR_ETH0), 0);
    EXPECT_TRUE(Logged("usbip: error: tcp connect"));
    EXPECT_FALSE(fs::exists(Record(0).parent_path()));
}

TEST_F(UsbIpAttach, TheRequestIsExactAndAReplyNamingAnotherDeviceIsRefused)
{
    // A peer of the test's own on the service port: it takes the request and answers with the
    // record of another device.
    std::string request(40, '\0');
    std::thread peer(
        [&]
        {
            const int fd = ::accept(m_Listen, nullptr, nullptr);
            usbip_net_recv(fd, request.data(), request.size());
            usbip_usb_device record{};
            std::strcpy(record.busid, "1-1.3");
            const std::string header = Bytes("01 11 00 03 00 00 00 00 ");
            usbip_net_send(fd, header.data(), header.size());
            usbip_net_send(fd, &record, sizeof record);
            char byte;
            ::recv(fd, &byte, 1, 0);  // until the attach closes its end
            ::close(fd);
        });
    EXPECT_LT(usbip_attach_device("127.0.0.1", "1-1.2", nullptr), 0);
    peer.join();
    std::string busid = "1-1.2";
    busid.resize(32, '\0');
    EXPECT_EQ(request, Bytes("01 11 80 03 00 00 00 00 ") + busid);
    EXPECT_TRUE(Logged("usbip: error: recv different busid 1-1.3"));
    EXPECT_EQ(Read(Board(std::string(VHCI) + "/attach")), "");
}
}  // namespace
