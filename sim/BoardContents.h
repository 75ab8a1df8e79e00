#pragma once

#include <string>
#include <vector>

#include "EdidImage.h"

// The contents of a simulated board root, as tables: what a board of either mode carries. Paths are
// board paths; texts may hold @NAME@ placeholders that BoardProfile::Substitutions fills in.
namespace BoardContents
{
// The file that marks a root this program made (and may therefore make again).
constexpr const char* kMarkerPath = "/.korvalen-sim";
constexpr const char* kMarkerText = "korvalen-sim board root\n";
// The marker's line once a server has run on the board (korvalen-sim devices adds it).
constexpr const char* kStartedLine = "started=yes\n";
// Where the stand-in programs record their calls.
constexpr const char* kCommandLogPath = "/var/log/sim-commands.log";
// A number in this folder's file named after a stand-in replaces that stand-in's exit status.
constexpr const char* kExitStatusFolder = "/var/lib/korvalen-sim/exit";
// The FPGA image link and the folder it lives in.
constexpr const char* kBootFolder = "/rfs/active/boot/";
constexpr const char* kImageLink = "/rfs/active/boot/system.bit";
constexpr const char* kImages[2] = {"lite_transmit.bit", "lite_receive.bit"};
// The physical memory file: the FPGA register window at 0x80000000, the highest area at
// 0x87E000000 and 32 MiB long, so the file ends at 34 GiB.
constexpr const char* kMemPath = "/dev/mem";
constexpr unsigned long long kMemSize = 0x87E000000ULL + (32ULL << 20);
// Files of the host the board carries copies of, not links to them, so that nothing written to a
// board path can reach a host file through a link: its shell, and a TrueType font of the host's
// fonts-dejavu-core in the place of the on-screen display's font.
struct HostFile
{
    const char* host;
    const char* path;
    unsigned perms;
    const char* what;
};
const std::vector<HostFile>& HostFiles();
// The fake Dante module of a board made with --dante: a copy of the program built beside
// korvalen-sim, which the Dante init script's stand-in starts and stops.
constexpr const char* kDanteModulePath = "/usr/lib/korvalen-sim/dante-module";
constexpr const char* kDanteModuleProgram = "korvalen-dante-fake";

struct Folder
{
    const char* path;
    unsigned perms;
};

struct Link
{
    const char* path;
    const char* target;  // as the link holds it; relative targets stay inside the root
};

struct File
{
    const char* path;
    unsigned perms;
    const char* text;
};

enum class StandInKind
{
    Record,    // records the call, changes nothing
    Download,  // records the call and fails: a simulated board has no network to fetch from
    Dante,     // records the call, keeps the service's state for "check", starts and stops the module
    Ssh,       // records the call; holds the SERIAL_CLIENT_PORT assignment the server rewrites
    FileTool,  // records the call, then lets the host's tool work inside the board root
};

struct StandIn
{
    const char* path;
    StandInKind kind;
    int status;        // exit status unless one is set in kExitStatusFolder
    const char* what;  // the program it stands in for
};

// A 32-bit word the physical memory file holds from the start.
struct MemWord
{
    unsigned long long address;  // physical
    unsigned value;
    const char* what;
};

struct GpioPin
{
    unsigned number;        // the sysfs number
    const char* direction;  // "in" or "out"
    const char* value;      // "0" or "1"
    const char* use;
};

// A chip on one of the board's I2C buses, as the bus's description names it (sim/chips).
struct I2cChip
{
    int bus;
    unsigned address;  // 7-bit
    const char* model;
    const char* settings;  // "NAME=VALUE ..." or ""
    const char* what;
};
// Where the chip models keep what outlives the server (a chip's flash).
constexpr const char* kI2cStateFolder = "/var/lib/korvalen-sim/i2c";

// A device of the board's USB tree, as the kernel shows it under kUsbDevicesFolder: the device's
// entry, named by its bus id, and the entry of its interface 0 in configuration 1.
struct UsbDevice
{
    const char* busId;  // "usbN" for the root hub of bus N
    unsigned busnum;
    unsigned devnum;
    unsigned idVendor;
    unsigned idProduct;
    unsigned deviceClass;
    unsigned interfaceClass;
    unsigned interfaceSubClass;
    unsigned interfaceProtocol;
    const char* manufacturer;  // nullptr: the device names no such string
    const char* product;
    const char* what;
};
constexpr const char* kUsbDevicesFolder = "/sys/bus/usb/devices";
// The usbip-host driver's attributes and the vhci host controller of the USB/IP drivers.
constexpr const char* kUsbIpHostFolder = "/sys/bus/usb/drivers/usbip-host";
constexpr const char* kVhciFolder = "/sys/devices/platform/vhci_hcd.0";

const std::vector<Folder>& Folders();
const std::vector<Link>& Links();
const std::vector<File>& Files();
const std::vector<StandIn>& StandIns();
const std::vector<GpioPin>& GpioPins();
const std::vector<I2cChip>& I2cChips();
const std::vector<MemWord>& MemWords();
// The EDIDs the unit carries: its default and the pre-defined ones.
struct Edid
{
    const char* path;
    EdidImage::Content_t content;
};
const std::vector<Edid>& Edids();
// The USB devices plugged into a unit of the mode ("encoder" or "decoder").
const std::vector<UsbDevice>& UsbDevices(const std::string& mode);
}  // namespace BoardContents
