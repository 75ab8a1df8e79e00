#pragma once

// Our libusbip: the USB/IP records as they travel on TCP port 3240, the status texts of the
// protocol, sysfs attribute writes and the messages of the usbip functions. The kernel's drivers
// are reached through sysfs under the board root (QW::Path), so a test or a simulated board has
// them as plain files.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The protocol version every operation header carries.
#define USBIP_VERSION 0x0111

#define OP_REQUEST (0x80 << 8)
#define OP_REPLY (0x00 << 8)
#define OP_IMPORT 0x03
#define OP_DEVLIST 0x05
#define OP_REQ_IMPORT (OP_REQUEST | OP_IMPORT)
#define OP_REP_IMPORT (OP_REPLY | OP_IMPORT)
#define OP_REQ_DEVLIST (OP_REQUEST | OP_DEVLIST)
#define OP_REP_DEVLIST (OP_REPLY | OP_DEVLIST)

// Status of an operation header.
#define ST_OK 0x00
#define ST_NA 0x01
#define ST_DEV_BUSY 0x02
#define ST_DEV_ERR 0x03
#define ST_NODEV 0x04
#define ST_ERROR 0x05

#define SYSFS_PATH_MAX 256
#define SYSFS_BUS_ID_SIZE 32

// The kernel's device speeds, as the records and the vhci attach carry them.
enum usb_device_speed
{
    USB_SPEED_UNKNOWN = 0,
    USB_SPEED_LOW,
    USB_SPEED_FULL,
    USB_SPEED_HIGH,
    USB_SPEED_WIRELESS,
    USB_SPEED_SUPER,
    USB_SPEED_SUPER_PLUS,
};

// The 8-byte header of every operation, all fields big-endian on the wire.
struct op_common
{
    uint16_t version;
    uint16_t code;
    uint32_t status;
} __attribute__((packed));
static_assert(sizeof(op_common) == 8);

// The device record of the import reply and of the device list: 312 bytes. On the wire busnum,
// devnum, speed, idVendor, idProduct and bcdDevice are big-endian; the other bytes pass as they are.
struct usbip_usb_device
{
    char path[SYSFS_PATH_MAX];
    char busid[SYSFS_BUS_ID_SIZE];

    uint32_t busnum;
    uint32_t devnum;
    uint32_t speed;

    uint16_t idVendor;
    uint16_t idProduct;
    uint16_t bcdDevice;

    uint8_t bDeviceClass;
    uint8_t bDeviceSubClass;
    uint8_t bDeviceProtocol;
    uint8_t bConfigurationValue;
    uint8_t bNumConfigurations;
    uint8_t bNumInterfaces;
} __attribute__((packed));
static_assert(sizeof(usbip_usb_device) == 312);

// One interface of a device in the device list: 4 bytes, nothing to convert.
struct usbip_usb_interface
{
    uint8_t bInterfaceClass;
    uint8_t bInterfaceSubClass;
    uint8_t bInterfaceProtocol;
    uint8_t padding;
} __attribute__((packed));
static_assert(sizeof(usbip_usb_interface) == 4);

struct op_import_request
{
    char busid[SYSFS_BUS_ID_SIZE];
} __attribute__((packed));
static_assert(sizeof(op_import_request) == 32);

struct op_import_reply
{
    usbip_usb_device udev;
} __attribute__((packed));

// The body of a device-list reply starts with the device count (big-endian).
struct op_devlist_reply
{
    uint32_t ndev;
} __attribute__((packed));

// The text of an operation status, "Unknown Op Common Status" for a value the protocol does not
// define.
const char* usbip_op_common_status_string(int status);

// Writes len bytes of new_value to the sysfs attribute at attr_path (a board path), replacing what
// a plain file held. 0, or -1 with errno kept from the failing call (EBUSY from a vhci attach).
int write_sysfs_attribute(const char* attr_path, const char* new_value, size_t len);

// True for a bus id as the kernel names a device behind a root hub: at most 31 characters, a bus
// number, "-" and one or more port numbers joined by "." ("1-1.2"). Every bus id that comes from
// the network, or that becomes part of a sysfs path, is checked with it.
bool usbip_busid_is_valid(const char* busid, size_t size);
// The same for a whole text, which must hold no zero byte.
bool usbip_busid_is_valid(const std::string& busid);

// The messages of the usbip functions: "usbip: <level>: <text>", debug lines with the source file,
// line and function after the level. They go to standard output unless a sink is set (a test's).
enum usbip_message_level
{
    USBIP_LEVEL_ERROR,
    USBIP_LEVEL_INFO,
    USBIP_LEVEL_DEBUG,
};
void usbip_message(usbip_message_level level, const char* file, int line, const char* function, const char* format,
                   ...) __attribute__((format(printf, 5, 6)));
// Receives each whole line (with its newline); an empty function puts standard output back.
using usbip_message_sink_t = std::function<void(const std::string& line)>;
void usbip_set_message_sink(usbip_message_sink_t sink);

#define usbip_err(...) usbip_message(USBIP_LEVEL_ERROR, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define usbip_info(...) usbip_message(USBIP_LEVEL_INFO, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define usbip_dbg(...) usbip_message(USBIP_LEVEL_DEBUG, __FILE__, __LINE__, __func__, __VA_ARGS__)
