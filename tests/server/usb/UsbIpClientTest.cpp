// The encoder's importer against exporters played by socat on loopback, with the library's import
// side faked, on the manual clock.

#include <algorithm>

#include "UsbIpClientTestSupport.h"

using namespace UsbIpClientTest;

namespace
{
class UsbIpClientTest : public ::testing::Test
{
protected:
    Rig m_Rig;
};

const UsbDeviceId_t KEYBOARD{0x1209, 0x0001};

TEST_F(UsbIpClientTest, StartLoadsTheVhciModulesAndStopUnloadsThem)
{
    m_Rig.Start();
    EXPECT_EQ(m_Rig.m_Runner.ShellLines(), (std::vector<std::string>{"modprobe usbip-core", "modprobe vhci-hcd"}));
    m_Rig.Stop();
    EXPECT_EQ(m_Rig.m_Runner.ShellLines(),
              (std::vector<std::string>{"modprobe usbip-core", "modprobe vhci-hcd", "modprobe -r vhci-hcd",
                                        "modprobe -r usbip-core"}));
    EXPECT_EQ(m_Rig.m_Fakes.Calls(), (std::vector<std::string>{"init", "uninit"}));
}

// Each announcement is attached in its order from the exporter's address on the configured
// interface; a bus id that is no device's attaches nothing.
TEST_F(UsbIpClientTest, AnnouncedBusidsAreAttachedInOrderAndOthersAreNot)
{
    const struct
    {
        std::string address;
        std::string text;
        std::vector<std::string> attaches;
    } cases[] = {
        {"127.0.0.1", "[export:1-1.1][export:1-1.2]",
         {"attach 127.0.0.1/1-1.1 nic 2", "attach 127.0.0.1/1-1.2 nic 2"}},
        {"127.0.0.2", "[export:1-1.1][export:1-1.2]",
         {"attach 127.0.0.2/1-1.1 nic 2", "attach 127.0.0.2/1-1.2 nic 2"}},
        {"127.0.0.1", "[export:../x][export:1-1.3", {}},
    };
    m_Rig.Start({{"usbipclientNic", "2"}});
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.address + " " + test.text);
        const size_t before = m_Rig.m_Fakes.Attaches().size();
        std::unique_ptr<Exporter> exporter = m_Rig.Connect(test.address);
        // A heartbeat after the announcement shows when everything before it was read.
        m_Rig.TickAndSay(*exporter, test.address, test.text);
        m_Rig.TickAndSay(*exporter, test.address, "[hbeat]");
        const std::vector<std::string> all = m_Rig.m_Fakes.Attaches();
        EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()), test.attaches);
        exporter.reset();
        ASSERT_TRUE(Eventually([&] { return m_Rig.Importer().Clients().empty(); }));
    }
}

TEST_F(UsbIpClientTest, AnExporterThatBeatsEverySecondStaysAndASilentOneGoesAtTheNinthTick)
{
    m_Rig.Start();
    std::unique_ptr<Exporter> exporter = m_Rig.Connect("127.0.0.1");
    for (int second = 0; second < 12; ++second)
    {
        m_Rig.TickAndSay(*exporter, "127.0.0.1", "[hbeat]");
        ASSERT_EQ(exporter->Received(7), "[hbeat]");
    }
    EXPECT_TRUE(m_Rig.m_Fakes.Attaches().empty());

    for (int tick = 1; tick <= 8; ++tick)
        m_Rig.Advance(UsbIpClient::HEARTBEAT_MS);
    EXPECT_EQ(m_Rig.Importer().Clients().size(), 1u);
    m_Rig.Advance(UsbIpClient::HEARTBEAT_MS);
    EXPECT_TRUE(m_Rig.Importer().Clients().empty());
    EXPECT_EQ(m_Rig.Count("because heartbeat timeout"), 1u);
}

// A newcomer from another address wins: the served exporter gets "disconnect" and nothing else
// and loses its devices, ready or not.
TEST_F(UsbIpClientTest, ASecondExporterTakesOverAndTheFirstIsSentAway)
{
    m_Rig.Start();
    std::unique_ptr<Exporter> first = m_Rig.Connect("127.0.0.1");
    m_Rig.TickAndSay(*first, "127.0.0.1", "[export:1-1.1][export:1-1.2]");
    ASSERT_EQ(first->Received(7), "[hbeat]");
    m_Rig.m_Fakes.Enumerated("3-1", "127.0.0.1", "1-1.1");
    m_Rig.Notify(Arrival("3-1", KEYBOARD.vendorId, KEYBOARD.productId), "add remote dev 3-1");
    ASSERT_TRUE(m_Rig.RowExists(".3.1"));

    std::unique_ptr<Exporter> second = m_Rig.Connect("127.0.0.2");
    EXPECT_EQ(first->Received(64), "disconnect");
    EXPECT_EQ(first->Received(64, 2000), "");  // closed, nothing more
    const auto clients = m_Rig.Importer().Clients();
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients.begin()->first, "127.0.0.2");
    EXPECT_FALSE(m_Rig.RowExists(".3.1"));
    const std::vector<std::string> calls = m_Rig.m_Fakes.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "detach 3-1"), 1);
    EXPECT_EQ(m_Rig.Count("exporter 127.0.0.2 takes over from 127.0.0.1"), 1u);
    // The ready device went: the gadget hears of it 2000 ms later.
    m_Rig.Advance(UsbIpClient::REMOVED_DELAY_MS);
    ASSERT_FALSE(m_Rig.Lists().empty());
    EXPECT_TRUE(m_Rig.Lists().back().empty());
}

TEST_F(UsbIpClientTest, OnlyTheAllowedAddressIsServedWhenOneIsSet)
{
    m_Rig.Start({{"usbipclientAllowedAddress", "127.0.0.1"}});
    std::unique_ptr<Exporter> served = m_Rig.Connect("127.0.0.1");
    m_Rig.TickAndSay(*served, "127.0.0.1", "[export:1-1.1]");
    m_Rig.m_Fakes.Enumerated("3-1", "127.0.0.1", "1-1.1");
    m_Rig.Notify(Arrival("3-1", KEYBOARD.vendorId, KEYBOARD.productId), "add remote dev 3-1");

    Exporter other(m_Rig.m_Port, "127.0.0.2");
    ASSERT_TRUE(m_Rig.m_Log.WaitForLine("refuse client 127.0.0.2:")) << m_Rig.Lines();
    EXPECT_EQ(other.Received(64, 2000), "");
    const auto clients = m_Rig.Importer().Clients();
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients.begin()->second.devices.size(), 1u);
    EXPECT_TRUE(m_Rig.RowExists(".3.1"));
    EXPECT_EQ(m_Rig.Count("WARN refuse client 127.0.0.2:"), 1u);
}

// A device the vhci bus shows within 4000 ms of its attach becomes a row named after its local
// bus id, and the gadget gets the list at once; its departure removes the row and the list
// without it comes 2000 ms later.
TEST_F(UsbIpClientTest, AnImportedDeviceIsListedWhileItIsOnTheVhciBus)
{
    m_Rig.Start();
    std::unique_ptr<Exporter> exporter = m_Rig.Connect("127.0.0.1");
    m_Rig.TickAndSay(*exporter, "127.0.0.1", "[export:1-1.2]");
    ASSERT_EQ(m_Rig.m_Fakes.Attaches().size(), 1u);
    m_Rig.Advance(UsbIpClient::UNREADY_TIMEOUT_MS - 1000 - 1);
    m_Rig.m_Fakes.Enumerated("3-1", "127.0.0.1", "1-1.2");
    m_Rig.Notify(Arrival("3-1", KEYBOARD.vendorId, KEYBOARD.productId), "add remote dev 3-1");
    EXPECT_EQ(m_Rig.Get("usbdeviceBusId", ".3.1"), "3-1");
    EXPECT_EQ(m_Rig.Get("usbdevicePort", ".3.1"), "0");
    EXPECT_EQ(m_Rig.Get("usbdeviceVendorId", ".3.1"), "4617");
    EXPECT_EQ(m_Rig.Get("usbdeviceProduct", ".3.1"), "Keyboard");
    ASSERT_EQ(m_Rig.Lists().size(), 1u);
    EXPECT_EQ(m_Rig.Lists()[0], std::vector<UsbDeviceId_t>{KEYBOARD});
    // Ready devices outlive the unready deadline.
    m_Rig.Advance(UsbIpClient::UNREADY_TIMEOUT_MS);
    EXPECT_TRUE(m_Rig.RowExists(".3.1"));

    m_Rig.Notify(Departure("3-1"), "remove dev 3-1");
    EXPECT_FALSE(m_Rig.RowExists(".3.1"));
    m_Rig.Advance(UsbIpClient::REMOVED_DELAY_MS - 1);
    EXPECT_EQ(m_Rig.Lists().size(), 1u);
    m_Rig.Advance(1);
    ASSERT_EQ(m_Rig.Lists().size(), 2u) << m_Rig.Lines();
    EXPECT_TRUE(m_Rig.Lists()[1].empty());
}

TEST_F(UsbIpClientTest, ADeviceThatNeverShowsUpIsDroppedAtTheDeadline)
{
    m_Rig.Start();
    std::unique_ptr<Exporter> exporter = m_Rig.Connect("127.0.0.1");
    m_Rig.TickAndSay(*exporter, "127.0.0.1", "[export:1-1.2]");
    m_Rig.Advance(UsbIpClient::UNREADY_TIMEOUT_MS - 1);
    EXPECT_EQ(m_Rig.Importer().Clients().begin()->second.devices.size(), 1u);
    m_Rig.Advance(1);
    EXPECT_TRUE(m_Rig.Importer().Clients().begin()->second.devices.empty());
    EXPECT_EQ(m_Rig.Count("remove unready dev 127.0.0.1/1-1.2 after timeout"), 1u);
    EXPECT_FALSE(m_Rig.RowExists(".3.1"));
    EXPECT_TRUE(m_Rig.Lists().empty());

    // Showing up late, no entry claims it: it is detached and its socket, closed already, stays
    // closed; local devices are never looked at.
    m_Rig.m_Fakes.Enumerated("3-1", "127.0.0.1", "1-1.2");
    m_Rig.Notify(Arrival("3-1", KEYBOARD.vendorId, KEYBOARD.productId), "ignore adding dev 3-1, never happen");
    m_Rig.Notify(Arrival("1-1", KEYBOARD.vendorId, KEYBOARD.productId), "ignore local dev 1-1");
    EXPECT_FALSE(m_Rig.RowExists(".3.1"));
    EXPECT_FALSE(m_Rig.RowExists(".1.1"));
    EXPECT_TRUE(m_Rig.Lists().empty());
}
}  // namespace
