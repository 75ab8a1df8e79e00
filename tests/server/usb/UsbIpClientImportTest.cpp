// The importer end to end on loopback: socat announces as the exporter does, and the library's
// exporting end serves the import on a board root whose sysfs shows the exported device and a
// vhci controller.

#include <unistd.h>

#include <thread>

#include "UsbIpClientTestSupport.h"
#include "UsbIpUtils.h"
#include "usbip/UsbIpSupport.h"

using namespace UsbIpClientTest;
using namespace UsbIpTest;

namespace
{
class UsbIpClientImport : public UsbIpBoard
{
protected:
    void SetUp() override
    {
        UsbIpBoard::SetUp();
        ASSERT_TRUE(UsbIpUtils::DaemonInit());
        m_Listen = UsbIpUtils::DaemonListen();
        ASSERT_GE(m_Listen, 0);
        m_Rig = std::make_unique<Rig>(m_Root.Folder());
    }
    void TearDown() override
    {
        if (m_Service.joinable())
            m_Service.join();
        m_Rig.reset();
        for (int fd : {m_Served, m_Listen})
            if (fd >= 0)
                ::close(fd);
        UsbIpUtils::DaemonUninit();
        UsbIpBoard::TearDown();
    }

    // Serves one import as the exporter does.
    void Serve()
    {
        m_Service = std::thread(
            [this]
            {
                m_Served = UsbIpUtils::DaemonAccept(m_Listen);
                m_Imported = UsbIpUtils::DaemonReceiveAttaching(m_Served, m_ServedBusid);
            });
    }

    int m_Listen = -1;
    int m_Served = -1;
    bool m_Imported = false;
    std::string m_ServedBusid;
    std::thread m_Service;
    std::unique_ptr<Rig> m_Rig;
};

TEST_F(UsbIpClientImport, AnAnnouncedDeviceIsImportedOverUsbIpAndListedOnceTheVhciBusShowsIt)
{
    UsbIpClient::Backend_t backend;
    backend.controlPort = m_Rig->m_Port;
    backend.stringDescriptors = [](const UsbDeviceId_t&, std::string& manufacturer, std::string& product)
    {
        manufacturer = "Korvalen Test";
        product = "Keyboard";
        return 0;
    };
    m_Rig->Start(backend);
    Serve();
    std::unique_ptr<Exporter> exporter = m_Rig->Connect("127.0.0.1");
    m_Rig->TickAndSay(*exporter, "127.0.0.1", "[export:1-1.2]");
    m_Service.join();
    EXPECT_TRUE(m_Imported);
    EXPECT_EQ(m_ServedBusid, "1-1.2");
    const auto clients = m_Rig->Importer().Clients();
    ASSERT_EQ(clients.size(), 1u);
    ASSERT_EQ(clients.begin()->second.devices.size(), 1u) << Messages();
    const int socket = clients.begin()->second.devices.begin()->second.fd;
    ASSERT_GE(socket, 0);
    // The vhci port 0 (high speed) got the attach socket with device id bus 1 device 3, speed 3.
    EXPECT_EQ(Read(Board(std::string(VHCI) + "/attach")), "0 " + std::to_string(socket) + " 65539 3");

    // The kernel shows the device on port 0 as 3-1 of the vhci bus.
    Put(Board(std::string(VHCI) + "/status"), VhciStatus("3-1"));
    m_Rig->Notify(Arrival("3-1", 0x1209, 0x0001), "add remote dev 3-1");
    EXPECT_EQ(m_Rig->Get("usbdeviceBusId", ".3.1"), "3-1");
    ASSERT_EQ(m_Rig->Lists().size(), 1u);
    EXPECT_EQ(m_Rig->Lists()[0], (std::vector<UsbDeviceId_t>{{0x1209, 0x0001}}));

    // The stop detaches it from its port.
    m_Rig->Stop();
    EXPECT_EQ(Read(Board(std::string(VHCI) + "/detach")), "0");
    EXPECT_FALSE(m_Rig->RowExists(".3.1"));
}
}  // namespace
