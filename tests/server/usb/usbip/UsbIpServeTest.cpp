// The exporting end on loopback: raw requests as a peer sends them, the exact reply bytes, and
// what the usbip-host driver is handed.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "UsbIpSupport.h"
#include "usbip_host_driver.h"
#include "usbipd.h"

using namespace UsbIpTest;

namespace
{
// Plays the peer by hand: a test sends raw request bytes on m_Client, lets usbipd_recv_attaching
// handle them on m_Served, then compares the reply bytes and the device's usbip_sockfd file. Both
// ends run in one thread, so a request has to be sent before the serving call, which would
// otherwise wait for it. The messages are small enough to rest in the socket buffers meanwhile.
std::string ImportRequest(const std::string& busid)
{
    std::string field = busid;
    // Pads the bus id with zero bytes to the fixed 32-byte field. An id of exactly 32 characters
    // leaves no zero byte at all, which one of the refused cases needs.
    field.resize(32, '\0');
    // In network byte order: version 0x0111, request code 0x8003 and a status of 0.
    return Bytes("01 11 80 03 00 00 00 00 ") + field;
}

bool Send(int fd, const std::string& bytes) { return usbip_net_send(fd, bytes.data(), bytes.size()) >= 0; }

std::string Receive(int fd, size_t count)
{
    std::string bytes(count, '\0');
    // A failed receive gives an empty string, so a comparison with the expected bytes fails as
    // well.
    return usbip_net_recv(fd, bytes.data(), count) < 0 ? "" : bytes;
}

// Nothing more arrives within 100 ms.
bool Quiet(int fd)
{
    pollfd ready{fd, POLLIN, 0};
    // poll returns 0 on a timeout alone. A connection closed by the other end counts as readable,
    // so a quiet socket is also one that is still open.
    return ::poll(&ready, 1, 100) == 0;
}

class UsbIpServe : public UsbIpBoard
{
protected:
    void SetUp() override
    {
        UsbIpBoard::SetUp();
        ASSERT_EQ(usbipd_init(), 0);
        m_Listen = usbipd_listen();
        ASSERT_GE(m_Listen, 0);
        // Connecting before accepting works in one thread because the kernel completes the
        // connection for a listening socket and queues it until accept.
        m_Client = Connect(m_PortText);
        ASSERT_GE(m_Client, 0);
        m_Served = usbipd_accept(m_Listen);
        ASSERT_GE(m_Served, 0);
    }
    void TearDown() override
    {
        for (int fd : {m_Client, m_Served, m_Listen})
            if (fd >= 0)
                ::close(fd);
        usbipd_uninit();
        UsbIpBoard::TearDown();
    }

    // -1 marks a socket not opened yet: TearDown also runs after a failed assertion in SetUp and
    // closes just those that were reached.
    int m_Listen = -1;
    int m_Client = -1;
    int m_Served = -1;
};

TEST_F(UsbIpServe, ImportOfAnExportedDeviceGetsTheRecordAndHandsTheSocketToUsbipHost)
{
    ASSERT_TRUE(Send(m_Client, ImportRequest("1-1.2")));
    char busid[64] = "";
    ASSERT_EQ(usbipd_recv_attaching(m_Served, busid, sizeof busid), 0);
    EXPECT_STREQ(busid, "1-1.2");

    EXPECT_EQ(Receive(m_Client, 8), Bytes("01 11 00 03 00 00 00 00 "));
    // 312 bytes are 256 of path, 32 of bus id and 24 of numbers: three of four bytes, three of two
    // and six of one.
    const std::string record = Receive(m_Client, 312);
    ASSERT_EQ(record.size(), 312u);
    std::string path = DEVICE_PATH;
    path.resize(256, '\0');
    std::string busidField = "1-1.2";
    busidField.resize(32, '\0');
    EXPECT_EQ(record.substr(0, 256), path);
    EXPECT_EQ(record.substr(256, 32), busidField);
    // busnum, devnum, speed (high), idVendor, idProduct, bcdDevice, the class triple, the
    // configuration value and the configuration and interface counts.
    EXPECT_EQ(record.substr(288), Bytes("00 00 00 01 00 00 00 03 00 00 00 03 12 09 00 01 01 02 "
                                        "00 00 00 01 01 01 "));
    // The driver is handed the number of the accepted descriptor as text, so the value has to be
    // that of m_Served.
    EXPECT_EQ(Read(Board(DEVICE_PATH) / "usbip_sockfd"), std::to_string(m_Served) + "\n");
    EXPECT_TRUE(Logged("usbip: info: import request busid 1-1.2: complete"));
}

TEST_F(UsbIpServe, RefusedImportsGetOnlyAHeaderWithTheirStatus)
{
    // A used device is refused by the driver; a bus id that no device has, or that is no bus id at
    // all (too long, a path, no zero byte in 32 bytes), is not found.
    AddDevice("1-1.3", "/sys/devices/platform/xhci-hcd.0/usb1/1-1/1-1.3", "usbip-host", "00");
    // AddDevice has written a status of 1, so this has to come after it to make the device a used
    // one.
    Put(Board("/sys/devices/platform/xhci-hcd.0/usb1/1-1/1-1.3/usbip_status"), "2\n");
    const struct
    {
        std::string busid;
        const char* reply;
    } cases[] = {
        {"1-1.3", "01 11 00 03 00 00 00 01 "},
        {"1-1.4", "01 11 00 03 00 00 00 04 "},
        {"../1-1.2", "01 11 00 03 00 00 00 04 "},
        {"1-1.2/../1-1.2", "01 11 00 03 00 00 00 04 "},
        {std::string(32, '1'), "01 11 00 03 00 00 00 04 "},
    };
    // All cases share one connection. A stray byte after a refusal would be read as the start of
    // the next case's header, hence the Quiet check in each round.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.busid);
        ASSERT_TRUE(Send(m_Client, ImportRequest(c.busid)));
        char busid[64] = "";
        EXPECT_EQ(usbipd_recv_attaching(m_Served, busid, sizeof busid), -1);
        EXPECT_EQ(busid, c.busid);
        EXPECT_EQ(Receive(m_Client, 8), Bytes(c.reply));
        EXPECT_TRUE(Quiet(m_Client));
    }
    // Two of the refused ids are paths that lead to 1-1.2, so its file must still be empty.
    EXPECT_EQ(Read(Board(DEVICE_PATH) / "usbip_sockfd"), "");
    EXPECT_TRUE(Logged("usbip: info: requested device not found: 1-1.4"));
}

TEST_F(UsbIpServe, OtherRequestsGetNoReplyAndLeaveTheConnectionOpen)
{
    ASSERT_TRUE(Send(m_Client, Bytes("01 11 80 05 00 00 00 00 ")));
    char busid[64] = "";
    EXPECT_EQ(usbipd_recv_attaching(m_Served, busid, sizeof busid), -1);
    EXPECT_TRUE(Logged("usbip: error: received an unknown opcode: 0x8005"));
    EXPECT_TRUE(Quiet(m_Client));

    // Another version is refused before anything else is read.
    ASSERT_TRUE(Send(m_Client, Bytes("01 06 80 03 00 00 00 00 ")));
    EXPECT_EQ(usbipd_recv_attaching(m_Served, busid, sizeof busid), -1);
    // The message shows the versions in decimal: 262 is the 0x0106 just sent and 273 is 0x0111.
    EXPECT_TRUE(Logged("USBIP Kernel and tool version mismatch: 262 273:"));

    // The import can succeed only if both refused requests were consumed to their last byte; eight
    // bytes each, they were headers with nothing behind them.
    ASSERT_TRUE(Send(m_Client, ImportRequest("1-1.2")));
    EXPECT_EQ(usbipd_recv_attaching(m_Served, busid, sizeof busid), 0);
    EXPECT_EQ(Receive(m_Client, 8), Bytes("01 11 00 03 00 00 00 00 "));
}

TEST_F(UsbIpServe, APeerThatLeavesMidRequestFailsTheRequest)
{
    // 20 bytes are the whole 8-byte header and 12 of the 32 bytes of the bus id, so the header is
    // accepted and the read of the bus id meets the end of the stream.
    ASSERT_TRUE(Send(m_Client, ImportRequest("1-1.2").substr(0, 20)));
    ::shutdown(m_Client, SHUT_WR);
    char busid[64] = "";
    EXPECT_EQ(usbipd_recv_attaching(m_Served, busid, sizeof busid), -1);
    EXPECT_TRUE(Logged("usbip_net_recv failed: import request"));
    EXPECT_EQ(Read(Board(DEVICE_PATH) / "usbip_sockfd"), "");
}
}  // namespace
