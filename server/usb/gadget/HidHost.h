#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UsbDeviceId_t.h"

struct hid_device_;

// The attached HID interfaces as the HID gadget functions use them. On the board hidapi enumerates,
// opens and reads them; under any other root the root's hidraw tree ("/sys/class/hidraw/hidrawN",
// with the kernel's "device/uevent") lists them and "/dev/hidrawN" of the root is read, so no HID
// device of the machine a simulated unit runs on reaches it. hidapi 0.13.1 cannot give a report
// descriptor; both ways read it from the hidraw node's "device/report_descriptor" in sysfs.
namespace HidHost
{
// The longest report descriptor the kernel keeps.
constexpr unsigned MAX_REPORT_DESCRIPTOR = 4096;

// One HID interface: its hidapi path ("/dev/hidrawN") and the ids of its device.
struct Interface_t
{
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    int interfaceNumber = -1;
};

// The HID interfaces of every attached device with the identity, in hidapi's order (the root's
// hidraw nodes by number).
std::vector<Interface_t> Enumerate(const UsbDeviceId_t& id);

// The report descriptor of the interface at the path into the buffer: its length, or -1 when the
// path names no hidraw node or the descriptor cannot be read.
int ReadReportDescriptor(const std::string& path, unsigned char* buffer, unsigned size);

// bInterfaceProtocol of interface 0, alternate setting 0, of the first configuration of the first
// attached device with the identity (libusb on the board, the root's USB tree elsewhere). 0 or -1;
// the error text says what failed ("open device %04x:%04x failed", "get config failed",
// "no interfaces or altsettings").
int ReadProtocol(const UsbDeviceId_t& id, unsigned& protocol, std::string& error);

// One opened HID interface.
class CSource
{
public:
    CSource() = default;
    ~CSource();
    CSource(const CSource&) = delete;
    CSource& operator=(const CSource&) = delete;

    bool Open(const std::string& path);
    bool IsOpen() const;
    void SetNonBlocking();
    // One input report, waiting at most the time-out: the byte count, 0 on a time-out, -1 on an
    // error.
    int Read(unsigned char* buffer, size_t size, int timeoutMs);
    void Close();
    // The text of the last failure.
    std::string Error() const;

private:
    hid_device_* m_Device = nullptr;  // the board's
    int m_Fd = -1;                    // a root's node
    int m_LastErrno = 0;
};
}  // namespace HidHost
