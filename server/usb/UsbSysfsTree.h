#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "UsbDescriptorData_t.h"
#include "UsbDeviceId_t.h"

// The kernel's tree of USB devices, "/sys/bus/usb/devices/" under the board root: one entry per
// device, named by its bus id ("usb1" for the root hub of bus 1, "1-1.2" behind it), and one per
// interface of a configured device ("1-1.2:1.0"), each with the kernel's attribute files. It is what
// the device monitors and the identity functions read under any root but the board's.
//
// Attribute texts are outside input: each is read bounded and taken only in the kernel's own form
// (hexadecimal ids and classes, decimal bus numbers, addresses and counts, a trailing newline).
class UsbSysfsTree
{
public:
    static constexpr const char* DEVICES_FOLDER = "/sys/bus/usb/devices/";
    // The longest attribute text read (a sysfs attribute holds at most a page).
    static constexpr size_t MAX_ATTRIBUTE_SIZE = 4096;

    // Reads one attribute file of an entry; false when it cannot be read.
    using AttributeReader_t =
        std::function<bool(const std::string& entry, const char* attribute, std::string& text)>;

    // One interface of a configured device.
    struct Interface_t
    {
        uint8_t interfaceClass = 0;
        uint8_t interfaceSubClass = 0;
        uint8_t interfaceProtocol = 0;
    };

    UsbSysfsTree() = delete;

    // True for the name of a whole device: "usbN", or a bus number, "-" and up to seven port
    // numbers joined by "." (numbers of at most three digits).
    static bool IsDeviceName(const std::string& name);

    // The start of the names of a device's interface entries: the bus id and ":", for a root hub
    // ("usbN") port 0 of its bus ("N-0:").
    static std::string InterfacePrefix(const std::string& busId);

    // The device entries of the tree, sorted by name; none when the tree is missing.
    static std::vector<std::string> ListDevices();

    // What a monitor reads of an arriving device, from the attributes the reader gives: the device
    // descriptor (idVendor, idProduct, bNumConfigurations) with busnum and devnum, the configuration
    // (bNumInterfaces, empty while the device is not configured) and interface 0 of configuration 1
    // (the entry "<busId>:1.0" with bInterfaceClass and bInterfaceProtocol). Reading stops at the first
    // attribute that is missing or not in the kernel's form.
    static UsbDescriptorData_t ParseDevice(const std::string& busId, const AttributeReader_t& read);
    // The same from the tree under the board root.
    static UsbDescriptorData_t ReadDevice(const std::string& busId);

    // True when a device entry of the tree carries the identity and one of its interfaces matches.
    static bool HasInterface(const UsbDeviceId_t& id, const std::function<bool(const Interface_t&)>& matches);

    // The first device entry (in name order) that carries the identity; "" when none.
    static std::string FindDevice(const UsbDeviceId_t& id);

    // True when the entry has the attribute file (readable or not).
    static bool HasAttribute(const std::string& entry, const char* attribute);
    // Reads an attribute file of an entry of the tree (a device or an interface name).
    static bool ReadAttribute(const std::string& entry, const char* attribute, std::string& text);

    // The kernel's number forms: hexadecimal of at most `digits` digits, decimal up to 255; the text
    // may end in one newline, and decimal counts may be padded with leading spaces.
    static bool ParseHex(const std::string& text, size_t digits, uint16_t& value);
    static bool ParseDecimal(const std::string& text, uint8_t& value);
    // A string attribute (manufacturer, product) without its trailing newline.
    static std::string StringValue(const std::string& text);

private:
    static std::vector<std::string> ListEntries();
    // The board path of an entry's attribute; "" for names that are not single names of the tree.
    static std::string AttributePath(const std::string& entry, const std::string& attribute);
};
