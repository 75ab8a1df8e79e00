#pragma once

#include <string>

#include "usbip_common.h"

// A USB device of the kernel's tree, found by its bus id under "/sys/bus/usb/devices/" of the board
// root, in place of a udev lookup: the entry is the kernel's link to the device folder (a plain
// folder on a simulated board), the driver is the name the device's "driver" link points at, and
// the attributes are the files of the device folder. Attribute texts are outside input, read
// bounded and taken only in the kernel's own forms.
struct usbip_sysfs_device
{
    std::string busid;
    std::string syspath;  // board path of the device folder ("/sys/devices/.../1-1.2")
    std::string devpath;  // the same without "/sys", as udev names it
    std::string driver;   // "" while no driver is bound
};

#define USBIP_DEVICES_FOLDER "/sys/bus/usb/devices"
#define USBIP_DRIVERS_FOLDER "/sys/bus/usb/drivers"

// False when busid is not a device's bus id (usbip_busid_is_valid) or the tree has no such device.
bool usbip_sysfs_device_find(const std::string& busid, usbip_sysfs_device& device);

// One attribute file without its trailing newline; false when it is missing or unreadable.
bool usbip_sysfs_device_attr(const usbip_sysfs_device& device, const char* name, std::string& value);

// The 312-byte record of the device, in host byte order, from its attributes: busnum, devnum,
// idVendor and idProduct must be there; speed, bcdDevice, the class triple and the configuration
// counts read as 0 when missing. False when one of them is not in the kernel's form.
bool usbip_sysfs_read_usb_device(const usbip_sysfs_device& device, usbip_usb_device& udev);

// The kernel's speed texts ("1.5", "12", "480", "53.3-480", "5000", "10000", "20000").
usb_device_speed usbip_speed_from_text(const std::string& text);

// The kernel's number forms: hexadecimal of at most `digits` digits; decimal up to `max`, which
// may be padded with leading spaces.
bool usbip_parse_hex(const std::string& text, size_t digits, uint32_t& value);
bool usbip_parse_decimal(const std::string& text, uint32_t max, uint32_t& value);
