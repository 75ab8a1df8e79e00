// The USB/IP drivers of a board that korvalen-sim makes, as our libusbip reads and writes them.

#include "../../../support/CommandRun.h"
#include "../../../support/TempFolder.h"
#include "UsbIpSupport.h"
#include "usbip_bind.h"
#include "usbip_sysfs_device.h"
#include "vhci_driver.h"

using namespace UsbIpTest;

namespace
{
TEST(UsbIpSimTest, TheSimulatedDriversAnswerAsTheKernelShowsThem)
{
    TestSupport::CTempFolder folder("korvalen-usbip");
    const std::string root = (folder.Path() / "decoder").string();
    const TestSupport::CommandResult made = TestSupport::RunCommand(
        {std::string(KORVALEN_BINARY_DIR) + "/sim/korvalen-sim", "init", "--mode", "decoder", root}, folder.Path());
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    QW::Path::CScopedRoot scope(root);
    usbip_set_message_sink([](const std::string&) {});

    // The keyboard reads as a full record: a high-speed device 1209:0001 at bus 1 address 3.
    usbip_sysfs_device device;
    ASSERT_TRUE(usbip_sysfs_device_find("1-1.2", device));
    usbip_usb_device udev{};
    ASSERT_TRUE(usbip_sysfs_read_usb_device(device, udev));
    EXPECT_EQ(udev.busnum, 1u);
    EXPECT_EQ(udev.devnum, 3u);
    EXPECT_EQ(udev.speed, static_cast<uint32_t>(USB_SPEED_HIGH));
    EXPECT_EQ(udev.idVendor, 0x1209);
    EXPECT_EQ(udev.bNumInterfaces, 1);

    // 16 free ports: 0 to 7 on the high-speed hub, 8 to 15 on the super-speed one.
    ASSERT_EQ(usbip_vhci_driver_open(), 0);
    EXPECT_EQ(vhci_driver->nports, 16);
    EXPECT_EQ(usbip_vhci_get_free_port(USB_SPEED_HIGH), 0);
    EXPECT_EQ(usbip_vhci_get_free_port(USB_SPEED_SUPER), 8);
    usbip_vhci_driver_close();

    // Binding writes what the kernel would take; no kernel answers, so the keyboard keeps no driver.
    EXPECT_EQ(usbip_bind_device("1-1.2"), 0);
    EXPECT_EQ(Read(scope("/sys/bus/usb/drivers/usbip-host/match_busid")), "add 1-1.2");
    EXPECT_EQ(Read(scope("/sys/bus/usb/drivers/usbip-host/bind")), "1-1.2");
    usbip_set_message_sink(nullptr);
}
}  // namespace
