// Binding devices to usbip-host and giving them back, through the driver's attribute files.

#include "../../LogCapture.h"
#include "Clock.h"
#include "UsbIpSupport.h"
#include "UsbIpUtils.h"

using namespace UsbIpTest;

namespace
{
// Runs BindDevice and UnbindDevice on a board root made of plain files, then checks the text left
// in the driver's attribute files, the usbip messages and the kvz.usbiputils log. The base fixture
// supplies 1-1.2, already bound to usbip-host; this one adds 1-1.3, held by usbhid, as the device
// to bind. No kernel answers the writes, so an attribute file keeps the last text written to it
// and a device's driver link stays where AddDevice put it. The tests rely on both.
class UsbIpBind : public UsbIpBoard
{
protected:
    static constexpr const char* KEYBOARD = "/sys/devices/platform/xhci-hcd.0/usb1/1-1/1-1.3";

    void SetUp() override
    {
        UsbIpBoard::SetUp();
        AddDevice("1-1.3", KEYBOARD, "usbhid", "00");
        // AddDevice makes the usbhid folder but no attribute files in it, so the file through
        // which the keyboard is released has to be put there.
        Put(Board("/sys/bus/usb/drivers/usbhid/unbind"), "");
    }
    std::string HostFile(const char* name) const { return Read(Board(std::string(HOST_DRIVER) + "/" + name)); }

    QW::Clock::CManualScope m_Clock;  // the calls' durations read 0 ms
    LogCapture m_Log{"kvz.usbiputils"};
};

TEST_F(UsbIpBind, BindTakesTheDeviceFromItsDriverAndGivesItToUsbipHost)
{
    ASSERT_TRUE(UsbIpUtils::BindDevice("1-1.3")) << Messages();
    EXPECT_EQ(Read(Board("/sys/bus/usb/drivers/usbhid/unbind")), "1-1.3");
    EXPECT_EQ(HostFile("match_busid"), "add 1-1.3");
    EXPECT_EQ(HostFile("bind"), "1-1.3");
    EXPECT_TRUE(Logged("usbip: info: bind device on busid 1-1.3: complete"));
    EXPECT_TRUE(m_Log.WaitForLine("usbipd bind dev 1-1.3 success"));
}

TEST_F(UsbIpBind, AFailedBindTakesTheBusidOffTheMatchList)
{
    // With no bind file the hand-over to usbip-host fails. match_busid shows the latest write, so
    // "del 1-1.3" in it means the busid does not stay on the list.
    fs::remove(Board(std::string(HOST_DRIVER) + "/bind"));
    EXPECT_FALSE(UsbIpUtils::BindDevice("1-1.3"));
    EXPECT_EQ(HostFile("match_busid"), "del 1-1.3");
    EXPECT_TRUE(Logged("usbip: error: could not bind device to usbip-host"));
    EXPECT_TRUE(m_Log.WaitForLine("usbipd bind dev 1-1.3 failed"));
}

TEST_F(UsbIpBind, DevicesThatCannotBeBoundAreRefusedUntouched)
{
    AddDevice("1-1", "/sys/devices/platform/xhci-hcd.0/usb1/1-1", "hub", "09");
    AddDevice("3-1", "/sys/devices/platform/vhci_hcd.0/usb3/3-1", "", "00");
    const struct
    {
        const char* busid;
        const char* message;
    } cases[] = {
        {"1-1.2", "device on busid 1-1.2 is already bound to usbip-host"},
        {"1-1", "could not unbind driver from device on busid 1-1"},
        {"3-1", "bind loop detected: device: /devices/platform/vhci_hcd.0/usb3/3-1 is attached to vhci_hcd"},
        {"4-1", "device with the specified bus ID does not exist"},
        {"../../../../devices", "device with the specified bus ID does not exist"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.busid);
        EXPECT_FALSE(UsbIpUtils::BindDevice(c.busid));
        EXPECT_TRUE(Logged(std::string("usbip: error: ") + c.message)) << Messages();
    }
    // Both files are still as empty as SetUp left them, so none of the five refusals got as far as
    // writing to usbip-host.
    EXPECT_EQ(HostFile("match_busid"), "");
    EXPECT_EQ(HostFile("bind"), "");
}

TEST_F(UsbIpBind, UnbindGivesTheDeviceBackToItsDriver)
{
    ASSERT_TRUE(UsbIpUtils::UnbindDevice("1-1.2")) << Messages();
    EXPECT_EQ(HostFile("unbind"), "1-1.2");
    EXPECT_EQ(HostFile("match_busid"), "del 1-1.2");
    EXPECT_EQ(HostFile("rebind"), "1-1.2");
    EXPECT_TRUE(m_Log.WaitForLine("usbipd unbind dev 1-1.2 success"));

    // 1-1.3 is still held by usbhid. The log line carries the call's result and its duration: -1
    // and 0 ms for this refusal, against 0 and 6000 where the time alone makes an unbind fail.
    EXPECT_FALSE(UsbIpUtils::UnbindDevice("1-1.3"));
    EXPECT_TRUE(Logged("usbip: error: device is not bound to usbip-host driver"));
    EXPECT_TRUE(m_Log.WaitForLine("usbipd unbind dev 1-1.3 ret -1 timeout 0 failed"));
}
TEST_F(UsbIpBind, SlowCallsAreWarnedAboutAndAnUnbindPastFiveSecondsFails)
{
    // The call takes as long as the clock moves while it runs: here, as it completes.
    uint64_t taking = 0;
    // The sink is called while the bind or unbind runs, so moving the manual clock there sets the
    // duration that is measured. It holds taking by reference, so a later assignment changes the
    // next call. It also replaces the collecting sink of the base fixture, so Logged() finds
    // nothing new in this test.
    usbip_set_message_sink(
        [&](const std::string& line)
        {
            if (line.find(": complete") != std::string::npos)
                QW::Clock::AdvanceMs(taking);
        });
    taking = 1500;
    EXPECT_TRUE(UsbIpUtils::BindDevice("1-1.3"));
    EXPECT_TRUE(m_Log.WaitForLine("WARN usbipd bind dev 1-1.3 timeout 1500"));
    EXPECT_TRUE(UsbIpUtils::UnbindDevice("1-1.2"));
    EXPECT_TRUE(m_Log.WaitForLine("WARN usbipd unbind dev 1-1.2 timeout 1500"));
    EXPECT_TRUE(m_Log.WaitForLine("DEBUG usbipd unbind dev 1-1.2 success"));

    // 1500 ms brought a warning and still success; 6000 ms turns a result of 0 into a failure. The
    // same device can be unbound twice because its driver link still points to usbip-host.
    taking = 6000;
    EXPECT_FALSE(UsbIpUtils::UnbindDevice("1-1.2"));
    EXPECT_TRUE(m_Log.WaitForLine("ERROR usbipd unbind dev 1-1.2 ret 0 timeout 6000 failed"));
}
}  // namespace
