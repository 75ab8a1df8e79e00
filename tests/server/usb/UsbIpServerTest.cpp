// The decoder's exporter: its device list within the resource budget, the control channel to
// socat standing in for the encoder, the import service, and the recovery by VBUS power cycle and
// module reload.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "../../support/FreePort.h"
#include "../../support/TempFolder.h"
#include "Time.h"
#include "UsbDeviceOid.h"
#include "UsbIpServerTestSupport.h"
#include "usbip/UsbIpSupport.h"

using namespace UsbIpServerTest;

namespace
{
constexpr uint16_t KEYBOARD = 0x1001;
constexpr uint16_t WEBCAM = 0x1002;  // a camera with a microphone
constexpr uint16_t MOUSE = 0x1003;
constexpr uint16_t HEADSET = 0x1004;  // a HID interface and an audio function

class UsbIpServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Fakes.kinds = {{KEYBOARD, {1, false, false}},
                         {WEBCAM, {0, true, true}},
                         {MOUSE, {1, false, false}},
                         {HEADSET, {1, false, true}}};
        m_Fakes.cards = {{"Mic Capture Volume", nullptr, "Mic Capture Switch", "PCM Playback Volume"},
                         {"Speaker Playback Switch", "Auto Gain Control"}};
    }
    void Build()
    {
        UsbIpServer::Backend_t backend = m_Fakes.Backend();
        backend.controlPort = m_Port;
        m_Rig->Build(std::move(backend));
        m_Rig->Exporter().StartServer();
    }
    std::vector<std::string> Selected()
    {
        std::vector<std::string> selected;
        for (const auto& [busId, device] : m_Rig->Exporter().Devices())
            if (device.selected)
                selected.push_back(busId);
        return selected;
    }

    QW::Path::CScopedRoot m_Root;
    Fakes m_Fakes;  // outlives the exporter that calls it
    std::unique_ptr<Rig> m_Rig = std::make_unique<Rig>();
    const uint16_t m_Port = TestSupport::FreePort();
};

TEST_F(UsbIpServerTest, TheBudgetOfFivePointsSelectsDevicesUntilItIsSpent)
{
    Build();
    m_Rig->Notify(Arrival("1-1.1", KEYBOARD));
    m_Rig->Notify(Arrival("1-1.2", WEBCAM, USB_DEVICE_TYPE_VIDEO));
    m_Rig->Notify(Arrival("1-1.3", MOUSE, USB_DEVICE_TYPE_MOUSE));
    EXPECT_EQ(m_Rig->Exporter().TotalScore(), 4);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"1-1.1", "1-1.2", "1-1.3"}));
    for (const auto& [busId, device] : m_Rig->Exporter().Devices())
        EXPECT_TRUE(device.bound) << busId;

    // The webcam's audio function set every card's mixer before it was bound.
    const std::vector<std::string> calls = m_Fakes.Calls();
    const std::vector<std::string> webcam = {"mixer open 0",
                                             "percent Mic Capture Volume 0 100",
                                             "value Mic Capture Switch 0 1",
                                             "percent PCM Playback Volume 0 100",
                                             "mixer close 0",
                                             "mixer open 1",
                                             "value Speaker Playback Switch 0 1",
                                             "mixer close 1",
                                             "mixer open 2",
                                             "bind 1-1.2"};
    EXPECT_NE(std::search(calls.begin(), calls.end(), webcam.begin(), webcam.end()), calls.end());

    // A fourth device of 2 points is listed but not selected.
    m_Rig->Notify(Arrival("1-1.4", HEADSET));
    EXPECT_EQ(m_Rig->Exporter().Devices().size(), 4u);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"1-1.1", "1-1.2", "1-1.3"}));
    EXPECT_EQ(m_Rig->Count("WARN Usbip Resource score limit of [6] points required"), 1u);
    EXPECT_EQ(m_Rig->Get("usbdeviceBusId", ".1.1.4"), "1-1.4");

    // The keyboard goes: its point frees the room the headset needs.
    m_Rig->Notify(Departure("1-1.1"));
    EXPECT_EQ(Selected(), (std::vector<std::string>{"1-1.2", "1-1.3", "1-1.4"}));
    EXPECT_EQ(m_Rig->Exporter().TotalScore(), 5);
    EXPECT_EQ(m_Rig->Get("usbdeviceBusId", ".1.1.1"), "");
    EXPECT_EQ(m_Rig->m_StatusCalls, 5);

    // At the full budget nothing more is selected; a hub is not listed.
    m_Rig->Notify(Arrival("1-1.1", KEYBOARD));
    EXPECT_EQ(m_Rig->Count("WARN Usbip Maximum score reached"), 1u);
    m_Rig->Notify(Arrival("1-1", 0x2000, USB_DEVICE_TYPE_UNSUPPORTED));
    EXPECT_EQ(m_Rig->Exporter().Devices().count("1-1"), 0u);
}

TEST_F(UsbIpServerTest, ARowCarriesTheDeviceAndItsInstanceNamesItsBusId)
{
    Build();
    m_Rig->Notify(Arrival("1-1.2", KEYBOARD));
    const struct
    {
        const char* label;
        const char* value;
    } columns[] = {{"usbdeviceConnect", "1"},
                   {"usbdevicePort", "1"},
                   {"usbdeviceType", "1"},
                   {"usbdeviceVendorId", "4617"},
                   {"usbdeviceProductId", "4097"},
                   {"usbdeviceBusId", "1-1.2"},
                   {"usbdeviceManufacturer", "Korvalen Test"},
                   {"usbdeviceProduct", "Device"}};
    for (const auto& column : columns)
        EXPECT_EQ(m_Rig->Get(column.label, ".1.1.2"), column.value) << column.label;
    EXPECT_EQ(GetOidFromBusid("1-1.2"), ".1.1.2");
    EXPECT_EQ(GetBusidFromOid(".1.1.2"), "1-1.2");
}

TEST_F(UsbIpServerTest, WithNoDeviceItSendsAHeartbeatAtOnceThenEachSecondAndLeavesASilentEncoder)
{
    Build();
    Encoder encoder(m_Port);
    ASSERT_TRUE(encoder.Listening());
    m_Rig->Enable();
    m_Rig->Connected("127.0.0.1");
    ASSERT_EQ(encoder.Received(7), "[hbeat]");
    EXPECT_EQ(m_Rig->Get("usbipserverConnectStatus", ".1"), "1");
    for (int second = 1; second <= 9; ++second)
    {
        m_Rig->Tick();
        ASSERT_EQ(encoder.Received(7), "[hbeat]") << second;
    }
    // The tenth second without a word from the encoder closes.
    m_Rig->Tick();
    EXPECT_EQ(m_Rig->Count("disconnect because heartbeat timeout"), 1u);
    EXPECT_EQ(encoder.Received(1), "");
    EXPECT_EQ(m_Rig->Get("usbipserverConnectStatus", ".1"), "2");
}

TEST_F(UsbIpServerTest, ReadyDevicesAreAnnouncedInBusIdOrderAndAnAnswerKeepsTheConnection)
{
    Build();
    m_Rig->Notify(Arrival("1-1.2", KEYBOARD));
    m_Rig->Notify(Arrival("1-1.1", MOUSE, USB_DEVICE_TYPE_MOUSE));
    Encoder encoder(m_Port);
    ASSERT_TRUE(encoder.Listening());
    m_Rig->Enable();
    m_Rig->Connected("127.0.0.1");
    const std::string announcement = "[export:1-1.1][export:1-1.2]";
    ASSERT_EQ(encoder.Received(announcement.size()), announcement);
    // Each heartbeat of the encoder resets the count: twenty seconds later it is still connected.
    for (int second = 0; second < 20; ++second)
    {
        ASSERT_TRUE(encoder.Send("[hbeat]"));
        for (int wait = 0; wait < 1000 && m_Rig->Exporter().LifeCounter() != 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(m_Rig->Exporter().LifeCounter(), 0u);
        m_Rig->Tick();
        ASSERT_EQ(encoder.Received(announcement.size()), announcement) << second;
    }
    EXPECT_EQ(m_Rig->Get("usbipserverConnectStatus", ".1"), "1");
}

TEST_F(UsbIpServerTest, ADisconnectFromTheEncoderDisablesTheExporter)
{
    Build();
    Encoder encoder(m_Port);
    ASSERT_TRUE(encoder.Listening());
    m_Rig->Enable();
    m_Rig->Connected("127.0.0.1");
    ASSERT_EQ(encoder.Received(7), "[hbeat]");
    ASSERT_TRUE(encoder.Send("disconnect"));
    ASSERT_TRUE(m_Rig->m_Log.WaitForLine("Disconnect message"));
    // The receive thread posts the disable right after its log line.
    for (int wait = 0; wait < 1000 && m_Rig->Get("usbipserverEnable", ".1") != "2"; ++wait)
    {
        m_Rig->Drain();
        m_Rig->Engine().WaitForEvents();
        if (m_Rig->Get("usbipserverEnable", ".1") != "2")
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(m_Rig->Get("usbipserverEnable", ".1"), "2");
    // The change reaches the exporter's own subscription, which re-arms the close and the open.
    m_Rig->Drain();
    m_Rig->Engine().WaitForEvents();
    m_Rig->Advance(UsbIpServer::OPEN_DELAY_MS);
    EXPECT_EQ(encoder.Received(1), "");
    EXPECT_EQ(m_Rig->Get("usbipserverConnectStatus", ".1"), "2");
    // Another listener on the port hears nothing: the exporter does not connect again by itself.
    Encoder again(m_Port);
    ASSERT_TRUE(again.Listening());
    for (int second = 0; second < 3; ++second)
        m_Rig->Tick();
    EXPECT_EQ(again.Received(1, 500), "");
    EXPECT_EQ(m_Rig->Count("connect to 127.0.0.1 success"), 1u);
}

// A change of the settings closes the connection made before it and opens one anew. A tick that
// connects in between, with the new settings, keeps its connection: closing it would make the
// encoder see the exporter leave and come back, and socat, which serves one connection, not at all.
TEST_F(UsbIpServerTest, AConnectionTheTickMadeAfterAChangeOfTheSettingsStays)
{
    Build();
    Encoder encoder(m_Port);
    ASSERT_TRUE(encoder.Listening());
    m_Rig->Set("usbipserverServerIpAddress", ".1", "127.0.0.1");
    m_Rig->Set("usbipserverEnable", ".1", "1");
    m_Rig->Tick();  // before the close and the open that the change scheduled
    ASSERT_EQ(m_Rig->Count("connect to 127.0.0.1 success"), 1u) << m_Rig->Lines();
    m_Rig->Advance(UsbIpServer::OPEN_DELAY_MS);
    EXPECT_EQ(m_Rig->Count("close connections"), 0u) << m_Rig->Lines();
    EXPECT_EQ(m_Rig->Get("usbipserverConnectStatus", ".1"), "1");
    EXPECT_EQ(encoder.Received(7), "[hbeat]");
}

// A refused connect names the socket's own error, once, and once more after a change of the
// settings; the attempts between are silent.
TEST_F(UsbIpServerTest, AFailedConnectLogsItsCauseOnceAndAgainAfterAChangeOfTheSettings)
{
    Build();
    m_Rig->Set("usbipserverServerIpAddress", ".1", "127.0.0.1");
    m_Rig->Set("usbipserverEnable", ".1", "1");
    for (int second = 0; second < 3; ++second)
        m_Rig->Tick();
    const std::string refused = " failed: Connection refused(" + std::to_string(ECONNREFUSED) + ")";
    EXPECT_EQ(m_Rig->Count("connect to 127.0.0.1" + refused), 1u) << m_Rig->Lines();
    m_Rig->Set("usbipserverServerIpAddress", ".1", "127.0.0.2");
    for (int second = 0; second < 3; ++second)
        m_Rig->Tick();
    EXPECT_EQ(m_Rig->Count("connect to 127.0.0.2" + refused), 1u) << m_Rig->Lines();
    EXPECT_EQ(m_Rig->Count(" failed: "), 2u) << m_Rig->Lines();
}

// A listener of the test's own in place of port 3240, and an import request that names 1-1.2.
class ImportTest : public UsbIpServerTest
{
protected:
    void Build()
    {
        m_Listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ASSERT_EQ(::bind(m_Listen, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(m_Listen, 4), 0);
        ASSERT_EQ(::getsockname(m_Listen, reinterpret_cast<sockaddr*>(&address), &size), 0);
        m_ImportPort = ntohs(address.sin_port);
        UsbIpServer::Backend_t backend = m_Fakes.Backend();
        backend.controlPort = m_Port;
        const int listen = m_Listen;
        backend.daemonListen = [listen] { return ::dup(listen); };
        backend.daemonAccept = [](int fd) { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); };
        backend.daemonReceiveAttaching = [](int, std::string& busId)
        {
            busId = "1-1.2";
            return true;
        };
        m_Rig->Build(std::move(backend));
        m_Rig->Exporter().StartServer();
    }
    void TearDown() override
    {
        m_Rig.reset();
        if (m_Import >= 0)
            ::close(m_Import);
        ::close(m_Listen);
    }
    // Connects as the encoder's importer does; true once the exporter handled the request.
    bool Import(const std::string& handled)
    {
        const size_t before = m_Rig->Count(handled);
        m_Import = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_ImportPort);
        return ::connect(m_Import, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               (handled.empty() || m_Rig->m_Log.WaitForLine(handled, before + 1));
    }
    // True when the peer closed the import connection.
    bool ImportClosed()
    {
        char byte = 0;
        timeval wait{10, 0};
        ::setsockopt(m_Import, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        return ::recv(m_Import, &byte, 1, 0) == 0;
    }
    void Connect(Encoder& encoder, const std::string& address, const std::string& first)
    {
        m_Rig->Enable(address);
        m_Rig->Connected(address);
        ASSERT_EQ(encoder.Received(first.size()), first);
    }

    int m_Listen = -1;
    uint16_t m_ImportPort = 0;
    int m_Import = -1;
};

TEST_F(ImportTest, DeselectingAnImportedDeviceClosesAndUnbindsItAndSelectingItAnnouncesItAgain)
{
    Build();
    m_Rig->Notify(Arrival("1-1.2", KEYBOARD));
    Encoder encoder(m_Port);
    ASSERT_TRUE(encoder.Listening());
    Connect(encoder, "127.0.0.1", "[export:1-1.2]");
    // The import service records the connection; the tick that follows sees it alive.
    ASSERT_TRUE(Import(""));
    for (int wait = 0; wait < 1000 && m_Rig->Exporter().Devices().at("1-1.2").socket < 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(m_Rig->Exporter().Devices().at("1-1.2").socket, 0);
    m_Rig->Tick();
    ASSERT_EQ(encoder.Received(7), "[hbeat]");

    m_Fakes.ClearCalls();
    m_Rig->Set("usbdeviceConnect", ".1.1.2", "0");
    m_Rig->Tick();
    ASSERT_EQ(encoder.Received(7), "[hbeat]");
    EXPECT_TRUE(ImportClosed());
    EXPECT_EQ(m_Fakes.Calls(), (std::vector<std::string>{"unbind 1-1.2"}));
    EXPECT_EQ(m_Rig->Exporter().TotalScore(), 0);

    m_Rig->Set("usbdeviceConnect", ".1.1.2", "1");
    m_Rig->Tick();
    ASSERT_EQ(encoder.Received(14), "[export:1-1.2]");
    EXPECT_EQ(m_Fakes.Calls(), (std::vector<std::string>{"unbind 1-1.2", "bind 1-1.2"}));
    EXPECT_EQ(m_Rig->Exporter().TotalScore(), 1);
}

TEST_F(ImportTest, AnImportFromAnotherAddressThanTheEncoderIsClosedAndTheDeviceRebound)
{
    Build();
    m_Rig->Notify(Arrival("1-1.2", KEYBOARD));
    // The encoder listens on 127.0.0.2; the import comes from 127.0.0.1.
    Encoder encoder(m_Port, "127.0.0.2");
    ASSERT_TRUE(encoder.Listening());
    Connect(encoder, "127.0.0.2", "[export:1-1.2]");
    m_Fakes.ClearCalls();
    ASSERT_TRUE(Import("close usbip sockfd"));
    EXPECT_TRUE(ImportClosed());
    m_Rig->Drain();
    for (int wait = 0; wait < 1000 && m_Fakes.Calls().size() < 2; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(m_Fakes.Calls(), (std::vector<std::string>{"unbind 1-1.2", "bind 1-1.2"}));
    EXPECT_LT(m_Rig->Exporter().Devices().at("1-1.2").socket, 0);
    m_Rig->Tick();
    EXPECT_EQ(encoder.Received(14), "[export:1-1.2]");
}

// Debian's usbip importing from the exporter's own import service (the USB/IP functions on a board
// whose device 1-1.2 is bound to usbip-host, serving on a port of the test's own).
class UsbIpServerPeerTest : public UsbIpTest::UsbIpBoard
{
protected:
    void SetUp() override
    {
        UsbIpBoard::SetUp();
        ASSERT_TRUE(std::filesystem::exists("/usr/sbin/usbip")) << "scripts/setup installs Debian's usbip";
        m_Rig = std::make_unique<Rig>();
        m_Fakes.kinds = {{KEYBOARD, {1, false, false}}};
        UsbIpServer::Backend_t backend = m_Fakes.Backend();
        const UsbIpServer::Backend_t real;
        backend.daemonInit = real.daemonInit;
        backend.daemonUninit = real.daemonUninit;
        backend.daemonListen = real.daemonListen;
        backend.daemonAccept = real.daemonAccept;
        backend.daemonReceiveAttaching = real.daemonReceiveAttaching;
        backend.controlPort = m_Port;
        m_Rig->Build(std::move(backend));
        m_Rig->Exporter().StartServer();
        m_Rig->Notify(Arrival("1-1.2", KEYBOARD));
    }
    void TearDown() override
    {
        m_Rig.reset();
        UsbIpBoard::TearDown();
    }
    TestSupport::CommandResult Attach()
    {
        return TestSupport::RunCommand(
            {"/usr/sbin/usbip", "--tcp-port", m_PortText, "attach", "-r", "127.0.0.1", "-b", "1-1.2"},
            m_Scratch.Path());
    }

    TestSupport::CTempFolder m_Scratch;
    std::unique_ptr<Rig> m_Rig;
    Fakes m_Fakes;
    const uint16_t m_Port = TestSupport::FreePort();
};

TEST_F(UsbIpServerPeerTest, AnImportFromTheEncoderIsServedAndTheDeviceAnnouncedAgainOnceItEnds)
{
    Encoder encoder(m_Port);
    ASSERT_TRUE(encoder.Listening());
    m_Rig->Enable();
    m_Rig->Connected("127.0.0.1");
    ASSERT_EQ(encoder.Received(14), "[export:1-1.2]");
    const TestSupport::CommandResult attached = Attach();
    // usbip may have its answer before the import service has written its last line.
    for (int wait = 0; wait < 1000 && !Logged("usbip: info: import request busid 1-1.2: complete"); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(Logged("usbip: info: import request busid 1-1.2: complete")) << Messages();
    for (int wait = 0; wait < 1000 && m_Rig->Exporter().Devices().at("1-1.2").socket < 0 &&
                       m_Rig->Count("close usbip sockfd") == 0;
         ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(m_Rig->Count("close usbip sockfd"), 0u);
    m_Rig->Tick();
    if (attached.status == 0)
    {
        // This machine has vhci-hcd: the import lives on, and only heartbeats go out.
        EXPECT_EQ(encoder.Received(7), "[hbeat]");
        return;
    }
    // Without vhci-hcd usbip ends after the import exchange: the exporter sees the connection
    // gone and announces the device again.
    EXPECT_EQ(m_Rig->Count("socket shutdown by remote peer, will re-export it later"), 1u);
    EXPECT_EQ(encoder.Received(14), "[export:1-1.2]");
}

TEST_F(UsbIpServerPeerTest, AnImportFromAnotherAddressIsClosedAndTheDeviceRebound)
{
    Encoder encoder(m_Port, "127.0.0.2");
    ASSERT_TRUE(encoder.Listening());
    m_Rig->Enable("127.0.0.2");
    m_Rig->Connected("127.0.0.2");
    ASSERT_EQ(encoder.Received(14), "[export:1-1.2]");
    m_Fakes.ClearCalls();
    Attach();
    ASSERT_TRUE(m_Rig->m_Log.WaitForLine("close usbip sockfd"));
    for (int wait = 0; wait < 1000 && m_Fakes.Calls().size() < 2; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(m_Fakes.Calls(), (std::vector<std::string>{"unbind 1-1.2", "bind 1-1.2"}));
    m_Rig->Tick();
    EXPECT_EQ(encoder.Received(14), "[export:1-1.2]");
    EXPECT_EQ(m_Rig->Count("socket shutdown by remote peer"), 0u);
}

TEST_F(UsbIpServerTest, TheSeventhFailedBindInARowReloadsTheModules100MsLater)
{
    m_Fakes.bindSucceeds = false;
    Build();
    m_Rig->Notify(Arrival("1-1.2", KEYBOARD));  // the first failed bind
    Encoder encoder(m_Port);
    ASSERT_TRUE(encoder.Listening());
    m_Rig->Enable();
    m_Rig->Connected("127.0.0.1");  // the connection's first pass: the second
    ASSERT_EQ(encoder.Received(7), "[hbeat]");
    m_Rig->m_Runner.Clear();
    for (int bind = 3; bind <= 6; ++bind)
    {
        m_Rig->Tick();
        m_Rig->Advance(UsbIpServer::MODULE_RELOAD_DELAY_MS);
        ASSERT_EQ(m_Rig->Count("reset usbip modules"), 0u) << bind;
    }
    m_Rig->Tick();  // the seventh
    m_Rig->Advance(UsbIpServer::MODULE_RELOAD_DELAY_MS - 1);
    EXPECT_EQ(m_Rig->Count("reset usbip modules"), 0u);
    m_Rig->Advance(1);
    EXPECT_EQ(m_Rig->Count("reset usbip modules"), 1u);
    EXPECT_EQ(m_Rig->m_Runner.ShellLines(),
              (std::vector<std::string>{"modprobe -r usbip-host", "modprobe -r usbip-core",
                                        "modprobe usbip-core", "modprobe usbip-host"}));
    EXPECT_EQ(m_Rig->VbusLevel(), "1");
    EXPECT_TRUE(m_Rig->Exporter().Devices().empty());
    m_Rig->Advance(UsbIpServer::VBUS_OFF_MS);
    EXPECT_EQ(m_Rig->VbusLevel(), "0");
}

TEST_F(UsbIpServerTest, AnEarlyDeviceThatLibusbNeverReportsPowerCyclesThePorts)
{
    Build();
    EXPECT_EQ(m_Rig->VbusLevel(), "0");
    m_Rig->Notify(Arrival("1-1.2", KEYBOARD));
    m_Rig->Exporter().GetEarlyNotifyMsg(UsbEarlyNotifyMsg_t{"1-1.3", QW::Time::GetTicks1K()});
    m_Rig->Advance(3000);
    m_Rig->Exporter().GetEarlyNotifyMsg(UsbEarlyNotifyMsg_t{"1-1.3", QW::Time::GetTicks1K()});
    m_Rig->Advance(UsbIpServer::EARLY_WAIT_MS - 1);
    EXPECT_EQ(m_Rig->VbusLevel(), "0");
    m_Rig->Advance(1);
    EXPECT_EQ(m_Rig->VbusLevel(), "1");
    EXPECT_TRUE(m_Rig->Exporter().Devices().empty());
    EXPECT_EQ(m_Rig->Get("usbdeviceBusId", ".1.1.2"), "");
    EXPECT_EQ(m_Rig->Count("remove early dev 1-1.3, waiting time 5000 ms"), 1u);
    // Notifications during the power cycle are dropped.
    m_Rig->Exporter().GetDeviceNotifyMsg(Arrival("1-1.2", KEYBOARD));
    EXPECT_EQ(m_Rig->Count("drop dev 1-1.2 attach msg during vbus resetting"), 1u);
    m_Rig->Advance(UsbIpServer::VBUS_OFF_MS - 1);
    EXPECT_EQ(m_Rig->VbusLevel(), "1");
    m_Rig->Advance(1);
    EXPECT_EQ(m_Rig->VbusLevel(), "0");

    // A device the monitor does report takes its early entry away.
    m_Rig->Exporter().GetEarlyNotifyMsg(UsbEarlyNotifyMsg_t{"1-1.2", QW::Time::GetTicks1K()});
    m_Rig->Notify(Arrival("1-1.2", KEYBOARD));
    m_Rig->Advance(UsbIpServer::EARLY_WAIT_MS);
    EXPECT_EQ(m_Rig->Count("reset vbus power"), 1u);
    EXPECT_EQ(m_Rig->Count("remove early dev 1-1.2"), 1u);
}

TEST_F(UsbIpServerTest, UnreadableStringsPowerCycleThePortsInsteadOfListingTheDevice)
{
    m_Fakes.stringsReadable = false;
    Build();
    m_Rig->Exporter().GetDeviceNotifyMsg(Arrival("1-1.2", KEYBOARD));
    ASSERT_TRUE(m_Rig->m_Log.WaitForLine("reset vbus power"));
    m_Rig->Drain();
    EXPECT_TRUE(m_Rig->Exporter().Devices().empty());
    EXPECT_EQ(m_Rig->VbusLevel(), "1");
}

TEST_F(UsbIpServerTest, TheModulesAreLoadedAtTheStartAndUnloadedAtTheStop)
{
    Build();
    m_Rig->Notify(Arrival("1-1.2", KEYBOARD));
    EXPECT_EQ(m_Rig->m_Runner.ShellLines(),
              (std::vector<std::string>{"modprobe usbip-core", "modprobe usbip-host"}));
    m_Rig->m_Runner.Clear();
    m_Rig->m_Runner.Script({1, 0});  // the first unload fails, the second still runs
    m_Fakes.ClearCalls();
    m_Rig->Stop();
    EXPECT_EQ(m_Rig->m_Runner.ShellLines(),
              (std::vector<std::string>{"modprobe -r usbip-host", "modprobe -r usbip-core"}));
    EXPECT_EQ(m_Rig->Count("ERROR modprobe -r usbip-host failed"), 1u);
    EXPECT_EQ(m_Rig->Count("modprobe -r usbip-core failed"), 0u);
    // The device was released: its binding undone.
    const std::vector<std::string> calls = m_Fakes.Calls();
    EXPECT_EQ(calls.back(), "unbind 1-1.2");
    EXPECT_TRUE(m_Rig->Exporter().Devices().empty());
}
}  // namespace
