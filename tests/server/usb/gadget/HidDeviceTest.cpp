#include "HidDevice.h"

#include "../../LogCapture.h"
#include "GadgetController.h"
#include "GadgetTestSupport.h"
#include "GadgetProcessor.h"
#include "HidFunction.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace
{
using namespace GadgetTest;

const std::string G = GADGET;

// Report lengths by kind. The walk reads short items; a descriptor is a remote device's, so an item
// whose data would run past the end ends it.
TEST(HidReportSizeTest, CountsTheBitsOfEachReportKind)
{
    using D = std::vector<unsigned char>;
    const struct
    {
        const char* what;
        D descriptor;
        unsigned input;
        unsigned output;
        unsigned feature;
    } cases[] = {
        {"boot keyboard", BOOT_KEYBOARD, 8, 1, 0},
        {"two reports behind report ids", TWO_REPORTS, 18, 0, 0},
        {"a report id before an output item counts there", {0x85, 0x01, 0x75, 0x08, 0x95, 0x02, 0x91, 0x02,
                                                            0x75, 0x08, 0x95, 0x04, 0x81, 0x02},
         4, 3, 0},
        {"output and feature only", {0x75, 0x08, 0x95, 0x01, 0x91, 0x02, 0x75, 0x10, 0x95, 0x01, 0xB1, 0x02}, 0, 1, 2},
        {"bits left over round up", {0x75, 0x01, 0x95, 0x09, 0x81, 0x02}, 2, 0, 0},
        {"two- and four-byte data", {0x76, 0x08, 0x00, 0x97, 0x02, 0x00, 0x00, 0x00, 0x81, 0x02}, 2, 0, 0},
        {"an item cut short ends the walk", {0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0x95, 0x04, 0x81}, 1, 0, 0},
        {"a report count cut short", {0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0x97, 0xFF}, 1, 0, 0},
        {"the largest size and count", {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02,
                                        0x81, 0x02},
         UINT_MAX, 0, 0},
        {"empty", {}, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int length = static_cast<int>(c.descriptor.size());
        EXPECT_EQ(HidDevice::GetReportSize(c.descriptor.data(), length, HidDevice::HID_REPORT_TYPE_INPUT), c.input);
        EXPECT_EQ(HidDevice::GetReportSize(c.descriptor.data(), length, HidDevice::HID_REPORT_TYPE_OUTPUT), c.output);
        EXPECT_EQ(HidDevice::GetReportSize(c.descriptor.data(), length, HidDevice::HID_REPORT_TYPE_FEATURE),
                  c.feature);
    }
    for (const int type : {0, 4})
        EXPECT_EQ(HidDevice::GetReportSize(BOOT_KEYBOARD.data(), static_cast<int>(BOOT_KEYBOARD.size()),
                                           static_cast<HidDevice::HidReportType_e>(type)),
                  0u);
}

class HidDeviceTest : public GadgetRootTest
{
protected:
    void SetUp() override
    {
        GadgetRootTest::SetUp();
        m_Controller.SetUnitModel("K-TRV-4");
    }

    bool Build(const std::vector<UsbDeviceId_t>& devices)
    {
        EXPECT_EQ(m_Controller.RemoveGadget(), 0);
        EXPECT_EQ(m_Controller.CreateGadget(), 0);
        return m_Hid.AddFunctions(devices);
    }

    std::vector<std::string> Sinks() const
    {
        std::vector<std::string> sinks;
        for (const UsbFunctionPath_t& path : m_Hid.GetFunctionPaths())
            sinks.push_back(path.source + " -> " + path.sink);
        return sinks;
    }

    LogCapture m_Log{"kvz.usbhiddevice"};
    GadgetController m_Controller;
    HidDevice m_Hid{m_Controller};
};

// A keyboard with a second HID interface (media keys, no boot protocol) gives two functions, both
// with interface 0's protocol, relaying to /dev/hidg0 and /dev/hidg1; a rebuild numbers them from
// 0 again.
TEST_F(HidDeviceTest, EachHidInterfaceBecomesAFunctionWithInterfaceZerosProtocol)
{
    AddDevice("1-1.2", 0x046d, 0xc31c, {HID_KEYBOARD, HID_OTHER});
    AddHidraw(0, 0x046d, 0xc31c, BOOT_KEYBOARD);
    AddHidraw(1, 0x046d, 0xc31c, TWO_REPORTS);
    AddHidraw(2, 0x1209, 0x0002, BOOT_KEYBOARD);  // another device's
    const std::vector<std::string> expected = {"/dev/hidraw0 -> /dev/hidg0", "/dev/hidraw1 -> /dev/hidg1"};

    ASSERT_TRUE(Build({{0x046d, 0xc31c}}));
    EXPECT_EQ(Sinks(), expected);
    for (const char* function : {"/functions/hid.046d_c31c_0", "/functions/hid.046d_c31c_1"})
    {
        EXPECT_EQ(Number(G + function + "/protocol"), 1u) << function;
        EXPECT_EQ(Number(G + function + "/subclass"), 0u) << function;
    }
    EXPECT_EQ(Number(G + "/functions/hid.046d_c31c_0/report_length"), 8u);
    EXPECT_EQ(Number(G + "/functions/hid.046d_c31c_1/report_length"), 18u);
    EXPECT_EQ(Read(G + "/functions/hid.046d_c31c_1/report_desc"), std::string(TWO_REPORTS.begin(), TWO_REPORTS.end()));
    EXPECT_EQ(m_Controller.GetProductId(), 011);

    m_Hid.ClearFunctions();
    ASSERT_TRUE(Build({{0x046d, 0xc31c}}));
    EXPECT_EQ(Sinks(), expected);
}

// A mouse folds code 2 into the product id; an interface without input reports, and a device without
// HID interfaces, add nothing and take no number; an empty list succeeds.
TEST_F(HidDeviceTest, InterfacesWithoutInputReportsAreSkipped)
{
    AddDevice("1-1.1", 0x046d, 0xc077, {HID_MOUSE, HID_OTHER});
    AddHidraw(0, 0x046d, 0xc077, OUTPUT_ONLY);
    AddHidraw(1, 0x046d, 0xc077, BOOT_KEYBOARD);
    ASSERT_TRUE(Build({{0x046d, 0xc077}, {0x1209, 0x7777}}));
    EXPECT_EQ(Sinks(), (std::vector<std::string>{"/dev/hidraw1 -> /dev/hidg0"}));
    EXPECT_EQ(Number(G + "/functions/hid.046d_c077_0/protocol"), 2u);
    EXPECT_EQ(m_Controller.GetProductId(), 2);
    EXPECT_TRUE(m_Log.WaitForLine("devPath:[/dev/hidraw0] descriptorSize:[6] RecordSize:[0]"));

    m_Hid.ClearFunctions();
    ASSERT_TRUE(Build({}));
    EXPECT_TRUE(m_Hid.GetFunctionPaths().empty());
    EXPECT_TRUE(m_Hid.EnableFunctions());
}

// The protocol comes from the device: an interface whose device is not attached is skipped.
TEST_F(HidDeviceTest, AnInterfaceWithoutItsDeviceIsSkipped)
{
    AddHidraw(0, 0x046d, 0xc31c, BOOT_KEYBOARD);
    ASSERT_TRUE(Build({{0x046d, 0xc31c}}));
    EXPECT_TRUE(m_Hid.GetFunctionPaths().empty());
    EXPECT_TRUE(m_Log.WaitForLine("ERROR open device 046d:c31c failed"));
    EXPECT_TRUE(m_Log.WaitForLine("ERROR get hid protocol fail"));
}

// A function the gadget refuses fails the build (no gadget was created).
TEST_F(HidDeviceTest, AFunctionTheGadgetRefusesFailsTheBuild)
{
    AddDevice("1-1.2", 0x046d, 0xc31c, {HID_KEYBOARD});
    AddHidraw(0, 0x046d, 0xc31c, BOOT_KEYBOARD);
    EXPECT_FALSE(m_Hid.AddFunctions({{0x046d, 0xc31c}}));
    EXPECT_TRUE(m_Log.WaitForLine("ERROR add hid function failed"));
}

// Enabling fails when a source cannot be opened.
TEST_F(HidDeviceTest, EnablingFailsWhenTheSourceIsGone)
{
    AddDevice("1-1.2", 0x046d, 0xc31c, {HID_KEYBOARD});
    AddHidraw(0, 0x046d, 0xc31c, BOOT_KEYBOARD);
    ASSERT_TRUE(Build({{0x046d, 0xc31c}}));
    ASSERT_EQ(::unlink(m_Root("/dev/hidraw0").c_str()), 0);
    LogCapture functionLog("kvz.usbhidfunc");
    EXPECT_FALSE(m_Hid.EnableFunctions());
    EXPECT_TRUE(functionLog.WaitForLine("ERROR Unable to open FuncPath:[/dev/hidraw0} device by path"));
    m_Hid.ClearFunctions();
}

class Fifo
{
public:
    // Opened read-write, so neither end waits for the other.
    explicit Fifo(const std::string& path) : m_Fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}
    ~Fifo()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    bool Write(const std::vector<unsigned char>& bytes) const
    {
        return ::write(m_Fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // The bytes that arrive within 10 s.
    std::vector<unsigned char> Read(size_t count) const
    {
        std::vector<unsigned char> bytes;
        while (bytes.size() < count)
        {
            pollfd wait = {m_Fd, POLLIN, 0};
            if (::poll(&wait, 1, 10000) != 1)
                break;
            unsigned char buffer[256];
            const ssize_t n = ::read(m_Fd, buffer, sizeof(buffer));
            if (n <= 0)
                break;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }
    int Fd() const { return m_Fd; }

private:
    int m_Fd;
};

// The relay waits for its gadget node, then moves every input report from the device to it.
TEST_F(HidDeviceTest, TheRelayMovesReportsToTheGadgetNodeOnceItExists)
{
    AddHidraw(0, 0x046d, 0xc31c, BOOT_KEYBOARD, true);
    const Fifo device(m_Root("/dev/hidraw0"));
    ASSERT_GE(device.Fd(), 0);
    const std::vector<unsigned char> press = {0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
    const std::vector<unsigned char> release = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

    HidFunction function("/dev/hidg0", "/dev/hidraw0");
    EXPECT_EQ(function.CheckFuncDevice(), -1);
    ASSERT_TRUE(function.Enable());
    EXPECT_TRUE(function.CheckEnable());
    // Sent before the gadget node exists: the relay leaves it with the device until it can write.
    ASSERT_TRUE(device.Write(press));
    ASSERT_EQ(::mkfifo(m_Root("/dev/hidg0").c_str(), 0600), 0);
    const Fifo gadget(m_Root("/dev/hidg0"));
    EXPECT_EQ(gadget.Read(press.size()), press);
    ASSERT_TRUE(device.Write(release));
    EXPECT_EQ(gadget.Read(release.size()), release);

    function.Disable();
    EXPECT_FALSE(function.CheckEnable());
    ASSERT_TRUE(device.Write(press));
    pollfd wait = {gadget.Fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&wait, 1, 0), 0);
}
// The unit's own processor on a board root: a keyboard's list builds the gadget with its HID
// function bound to the controller and relays its reports; an empty list takes the gadget away.
TEST(GadgetOnABoardRootTest, AKeyboardBecomesABoundGadgetThatRelaysItsReports)
{
    QW::Path::CScopedRoot root;
    QW::Process::CRecordingRunner runner;
    LogCapture processorLog("kvz.usbgdgtproc");
    LogCapture controllerLog("kvz.usbgdgtctrl");
    AddUdc();
    AddDevice("3-1", 0x046d, 0xc31c, {HID_KEYBOARD});
    AddHidraw(0, 0x046d, 0xc31c, BOOT_KEYBOARD, true);
    const Fifo device(root("/dev/hidraw0"));
    ASSERT_EQ(::mkfifo(root("/dev/hidg0").c_str(), 0600), 0);
    const Fifo gadget(root("/dev/hidg0"));

    QW::CSchedule schedule;
    {
        GadgetProcessor processor(schedule);
        processor.SetUnitModel("K-TRV-4");
        processor.GetUsbDeviceList({{0x046d, 0xc31c}});
        ASSERT_TRUE(processorLog.WaitForLine("DEBUG create gadget success"));
        EXPECT_EQ(Attribute(G + "/UDC"), UDC);
        EXPECT_EQ(Attribute(G + "/strings/0x409/product"), "Transceiver-K-TRV-4");
        EXPECT_EQ(Number(G + "/idProduct"), 0x0001u);
        EXPECT_EQ(Number(G + "/functions/hid.046d_c31c_0/report_length"), 8u);
        const std::vector<unsigned char> report = {0x00, 0x00, 0x1e, 0x00, 0x00, 0x00, 0x00, 0x00};
        ASSERT_TRUE(device.Write(report));
        EXPECT_EQ(gadget.Read(report.size()), report);

        processor.GetUsbDeviceList({});
        ASSERT_TRUE(controllerLog.WaitForLine("DEBUG Remove USB gadget successful"));
        EXPECT_FALSE(Exists(G));
    }
    EXPECT_EQ(runner.ShellLines(),
              (std::vector<std::string>{"modprobe libcomposite", "modprobe usb_f_hid", "modprobe usb_f_uvc",
                                        "modprobe -r usb_f_uvc", "modprobe -r usb_f_hid", "modprobe -r libcomposite"}));
}
}  // namespace
