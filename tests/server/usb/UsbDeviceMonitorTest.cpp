#include "UsbDeviceMonitor.h"

#include "../../support/CommandRun.h"
#include "../../support/TempFolder.h"
#include "UsbTreeSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using Recorder_t = UsbTest::Recorder<UsbDeviceNotifyMsg_t>;

TEST(UsbDeviceMonitorTest, AttachMessageFromTheDescriptorsOrTheFirstFailure)
{
    UsbDescriptorData_t keyboard;
    keyboard.deviceDescriptor = true;
    keyboard.idVendor = 0x1209;
    keyboard.idProduct = 0x0001;
    keyboard.numConfigurations = 1;
    keyboard.configDescriptor = true;
    keyboard.numInterfaces = 1;
    keyboard.numAltsettings = 1;
    keyboard.interfaceClass = 3;
    keyboard.interfaceProtocol = 1;
    keyboard.busNumber = 1;
    keyboard.deviceAddress = 3;
    keyboard.busId = "1-1.2";

    UsbDeviceNotifyMsg_t msg;
    EXPECT_EQ(UsbDeviceMonitor::BuildAttachMsg(keyboard, msg), nullptr);
    EXPECT_EQ(msg.id, (UsbDeviceId_t{0x1209, 0x0001}));
    EXPECT_EQ(msg.type, USB_DEVICE_TYPE_KEYBOARD);
    EXPECT_EQ(msg.busNumber, 1);
    EXPECT_EQ(msg.deviceAddress, 3);
    EXPECT_EQ(msg.busId, "1-1.2");
    EXPECT_TRUE(msg.attach);

    const struct
    {
        void (*spoil)(UsbDescriptorData_t&);
        const char* failure;
    } cases[] = {
        {[](UsbDescriptorData_t& d) { d.deviceDescriptor = false; }, "get desc failed"},
        {[](UsbDescriptorData_t& d) { d.numConfigurations = 0; }, "no config in desc"},
        {[](UsbDescriptorData_t& d) { d.configDescriptor = false; }, "get config failed"},
        {[](UsbDescriptorData_t& d) { d.numInterfaces = 0; }, "no interfaces or altsettings"},
        {[](UsbDescriptorData_t& d) { d.numAltsettings = 0; }, "no interfaces or altsettings"},
    };
    for (const auto& c : cases)
    {
        UsbDescriptorData_t data = keyboard;
        c.spoil(data);
        UsbDeviceNotifyMsg_t untouched;
        const char* failure = UsbDeviceMonitor::BuildAttachMsg(data, untouched);
        ASSERT_NE(failure, nullptr) << c.failure;
        EXPECT_STREQ(failure, c.failure);
        EXPECT_FALSE(untouched.attach);
        EXPECT_EQ(untouched.busId, "");
    }
}

// Under a test's root the monitor watches the root's device tree.
class UsbDeviceMonitorTreeTest : public UsbTest::MonitorTest<UsbDeviceMonitor, UsbDeviceNotifyMsg_t>
{
protected:
    UsbDeviceMonitorTreeTest() : MonitorTest("kvz.usbdevmonitor") {}
};

TEST_F(UsbDeviceMonitorTreeTest, DevicesPresentArriveOnTheStartingThreadAndAnUnreadableOneIsSkipped)
{
    UsbTest::Tree::Add(UsbTest::HUB);
    UsbTest::Tree::Add(UsbTest::KEYBOARD);
    UsbTest::Device unconfigured{"1-1.3", 1, 4, 0x1209, 0x0005, {{3, 1, 2}}, {}, {}, false};
    UsbTest::Tree::Add(unconfigured);

    m_Monitor.StartMonitor();
    const std::vector<UsbDeviceNotifyMsg_t> present = m_Recorder.Messages();
    ASSERT_EQ(present.size(), 2u) << "the hub and the keyboard, not the device without configuration";
    for (const std::thread::id& thread : m_Recorder.Threads())
        EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_EQ(present[0].busId, "1-1");
    EXPECT_EQ(present[0].type, USB_DEVICE_TYPE_UNSUPPORTED);
    EXPECT_EQ(present[1].busId, "1-1.2");
    EXPECT_EQ(present[1].type, USB_DEVICE_TYPE_KEYBOARD);
    EXPECT_EQ(present[1].id, (UsbDeviceId_t{0x1209, 0x0001}));
    EXPECT_EQ(present[1].busNumber, 1);
    EXPECT_EQ(present[1].deviceAddress, 3);
    EXPECT_TRUE(present[1].attach);
    const std::vector<std::string> lines = m_Log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR get config failed"), 1);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "DEBUG dev 1-1.2 attached"), lines.end());

    // A keyboard plugged after the bad device is still reported; the bad one is not, and its
    // failure is not logged again.
    UsbTest::Device second{"1-1.4", 1, 5, 0x1209, 0x0006, {{3, 1, 1}}, {}, {}};
    UsbTest::Tree::Add(second);
    UsbTest::NextScan();
    ASSERT_TRUE(m_Recorder.WaitFor(3));
    const UsbDeviceNotifyMsg_t later = m_Recorder.Messages()[2];
    EXPECT_EQ(later.busId, "1-1.4");
    EXPECT_EQ(later.type, USB_DEVICE_TYPE_KEYBOARD);
    EXPECT_NE(m_Recorder.Threads()[2], std::this_thread::get_id());
    const std::vector<std::string> after = m_Log.Lines();
    EXPECT_EQ(std::count(after.begin(), after.end(), "ERROR get config failed"), 1);
}

TEST_F(UsbDeviceMonitorTreeTest, APluggedDeviceArrivesWithinOneScanAndLeavesWithItsBusId)
{
    m_Monitor.StartMonitor();
    EXPECT_TRUE(m_Recorder.Messages().empty());

    UsbTest::Tree::Add(UsbTest::KEYBOARD);
    UsbTest::NextScan();
    ASSERT_TRUE(m_Recorder.WaitFor(1));
    EXPECT_TRUE(m_Recorder.Messages()[0].attach);
    // An interface entry that comes and goes is no device.
    UsbTest::Tree::Put(UsbTest::Tree::Folder() / "1-1.2:1.1" / "bInterfaceClass", "03\n");
    UsbTest::Tree::Remove("1-1.2");
    UsbTest::NextScan();
    ASSERT_TRUE(m_Recorder.WaitFor(2));
    const UsbDeviceNotifyMsg_t left = m_Recorder.Messages()[1];
    EXPECT_FALSE(left.attach);
    EXPECT_EQ(left.busId, "1-1.2");
    EXPECT_EQ(left.busNumber, 1);
    EXPECT_EQ(left.deviceAddress, 3);
    EXPECT_EQ(left.id, (UsbDeviceId_t{0, 0}));
    EXPECT_EQ(left.type, USB_DEVICE_TYPE_UNSUPPORTED);
    EXPECT_EQ(m_Recorder.Messages().size(), 2u);
}

TEST_F(UsbDeviceMonitorTreeTest, StartingAgainReportsThePresentDevicesAgain)
{
    UsbTest::Tree::Add(UsbTest::KEYBOARD);
    m_Monitor.StartMonitor();
    m_Monitor.StopMonitor();
    m_Monitor.StartMonitor();
    ASSERT_EQ(m_Recorder.Messages().size(), 2u);
    EXPECT_EQ(m_Recorder.Messages()[1].busId, "1-1.2");
}

TEST_F(UsbDeviceMonitorTreeTest, StringDescriptorsOfTheFirstDeviceWithTheIdentity)
{
    UsbTest::Tree::Add(UsbTest::KEYBOARD);
    UsbTest::Tree::Add(UsbTest::HUB);
    std::string manufacturer = "before";
    std::string product = "before";
    EXPECT_EQ(m_Monitor.GetStringDescriptors({0x1209, 0x0001}, manufacturer, product), 0);
    EXPECT_EQ(manufacturer, "Korvalen Sim");
    EXPECT_EQ(product, "USB Keyboard");

    manufacturer = "unchanged";
    EXPECT_EQ(m_Monitor.GetStringDescriptors({0x1209, 0x0002}, manufacturer, product), 0)
        << "a device without a manufacturer string";
    EXPECT_EQ(manufacturer, "unchanged");
    EXPECT_EQ(product, "USB2.0 Hub");

    EXPECT_EQ(m_Monitor.GetStringDescriptors({0x1209, 0x0abc}, manufacturer, product), -1);
    const std::vector<std::string> lines = m_Log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR open device 1209:0abc failed"), lines.end());
}

// A simulated decoder has a keyboard on front-panel port 1 behind its hub; an encoder nothing.
TEST(UsbDeviceMonitorSimTest, TheSimulatedBoardsDevices)
{
    TestSupport::CTempFolder folder("korvalen-usb");
    for (const std::string mode : {"decoder", "encoder"})
    {
        SCOPED_TRACE(mode);
        const std::string root = (folder.Path() / mode).string();
        const TestSupport::CommandResult made = TestSupport::RunCommand(
            {std::string(KORVALEN_BINARY_DIR) + "/sim/korvalen-sim", "init", "--mode", mode, root},
            folder.Path());
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        QW::Path::CScopedRoot scope(root);
        Recorder_t recorder;
        const UsbDeviceMonitor::NotifyFunctor_t functor = QW::MakeFunctor(&recorder, &Recorder_t::Take);
        UsbDeviceMonitor monitor;
        monitor.SubscribeNotifyMsg(functor);
        monitor.StartMonitor();
        monitor.StopMonitor();
        const std::vector<UsbDeviceNotifyMsg_t> messages = recorder.Messages();
        if (mode == "encoder")
        {
            EXPECT_TRUE(messages.empty());
            continue;
        }
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_EQ(messages[0].busId, "1-1");
        EXPECT_EQ(messages[1].busId, "1-1.2");
        EXPECT_EQ(messages[1].type, USB_DEVICE_TYPE_KEYBOARD);
        EXPECT_EQ(messages[2].busId, "usb1");
        EXPECT_EQ(messages[2].type, USB_DEVICE_TYPE_UNSUPPORTED);
        std::string manufacturer;
        std::string product;
        EXPECT_EQ(monitor.GetStringDescriptors(messages[1].id, manufacturer, product), 0);
        EXPECT_EQ(product, "USB Keyboard");
    }
}

// On the board root the monitor runs libusb's hot plug on a context of its own.
TEST(UsbDeviceMonitorLibusbTest, ARealContextStartsAndStopsCleanly)
{
    ASSERT_TRUE(QW::Path::IsBoardRoot());
    libusb_context* probe = nullptr;
    if (libusb_init(&probe) != LIBUSB_SUCCESS)
        GTEST_SKIP() << "libusb cannot start on this machine";
    libusb_exit(probe);

    LogCapture log("kvz.usbdevmonitor");
    Recorder_t recorder;
    const UsbDeviceMonitor::NotifyFunctor_t functor = QW::MakeFunctor(&recorder, &Recorder_t::Take);
    {
        UsbDeviceMonitor monitor;
        monitor.SubscribeNotifyMsg(functor);
        monitor.StartMonitor();
        monitor.StopMonitor();
        monitor.StartMonitor();
        // The destructor stops a started monitor too.
    }
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
    // Whatever this machine has plugged arrives twice, once per start, and never leaves.
    for (const UsbDeviceNotifyMsg_t& msg : recorder.Messages())
        EXPECT_TRUE(msg.attach) << msg.busId;
}
}  // namespace
