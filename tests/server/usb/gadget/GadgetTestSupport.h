#pragma once

// A board root for the gadget side: one USB device controller in "/sys/class/udc", the gadget
// kernel modules answered by a recording runner, the attached devices in the kernel's USB tree and
// their HID interfaces in the kernel's hidraw tree, as the kernel shows them.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../UsbTreeSupport.h"
#include "GadgetController.h"
#include "Path.h"
#include "Process.h"

namespace GadgetTest
{
inline const char* const UDC = "fe200000.usb";
inline const char* const GADGET = "/sys/kernel/config/usb_gadget/tavrin_gadget";

// A boot keyboard's report descriptor: 8 input bytes (modifiers, a reserved byte, six keys) and 1
// output byte (five LEDs and padding).
inline const std::vector<unsigned char> BOOT_KEYBOARD = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01,
    0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01,
    0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65,
    0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};
// Two 8-byte input reports, each behind a one-byte Report ID.
inline const std::vector<unsigned char> TWO_REPORTS = {0x85, 0x01, 0x75, 0x08, 0x95, 0x08, 0x81, 0x02,
                                                       0x85, 0x02, 0x75, 0x08, 0x95, 0x08, 0x81, 0x02};
// Only an output report: no input to relay.
inline const std::vector<unsigned char> OUTPUT_ONLY = {0x75, 0x08, 0x95, 0x01, 0x91, 0x02};

inline std::string Read(const std::string& boardPath)
{
    std::ifstream in(QW::Path::Resolve(boardPath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An attribute's text without its newline.
inline std::string Attribute(const std::string& boardPath)
{
    std::string text = Read(boardPath);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// An attribute read as the kernel reads it (hexadecimal with 0x, decimal otherwise).
inline unsigned long Number(const std::string& boardPath)
{
    return std::stoul(Attribute(boardPath), nullptr, 0);
}

inline bool Exists(const std::string& boardPath)
{
    struct stat info{};
    return ::lstat(QW::Path::Resolve(boardPath).c_str(), &info) == 0;
}

inline void AddUdc(const std::string& name = UDC)
{
    std::filesystem::create_directories(QW::Path::Resolve("/sys/class/udc/" + name));
}

// A HID interface node of an attached device: "/sys/class/hidraw/hidrawN" with the kernel's uevent
// and report descriptor, and "/dev/hidrawN" as a FIFO (made by the caller when a test feeds it) or
// a plain file.
inline void AddHidraw(unsigned number, unsigned vendor, unsigned product, const std::vector<unsigned char>& descriptor,
                      bool fifo = false)
{
    const std::string node = "hidraw" + std::to_string(number);
    char hidId[64];
    std::snprintf(hidId, sizeof(hidId), "HID_ID=0003:%08X:%08X\n", vendor, product);
    UsbTest::Tree::Put(QW::Path::Resolve("/sys/class/hidraw/" + node + "/device/uevent"),
                       std::string("DRIVER=hid-generic\n") + hidId + "HID_NAME=Test Keyboard\n");
    UsbTest::Tree::Put(QW::Path::Resolve("/sys/class/hidraw/" + node + "/device/report_descriptor"),
                       std::string(descriptor.begin(), descriptor.end()));
    const std::string dev = QW::Path::Resolve("/dev/" + node);
    std::filesystem::create_directories(std::filesystem::path(dev).parent_path());
    if (fifo)
        ASSERT_EQ(::mkfifo(dev.c_str(), 0600), 0);
    else
        UsbTest::Tree::Put(dev, "");
}

// A device of the USB tree with the given interfaces (class, subclass, protocol).
inline void AddDevice(const std::string& busId, unsigned vendor, unsigned product,
                      std::vector<UsbTest::Interface> interfaces)
{
    UsbTest::Device device;
    device.busId = busId;
    device.idVendor = vendor;
    device.idProduct = product;
    device.interfaces = std::move(interfaces);
    UsbTest::Tree::Add(device);
}

inline const UsbTest::Interface HID_KEYBOARD{3, 1, 1};
inline const UsbTest::Interface HID_MOUSE{3, 1, 2};
inline const UsbTest::Interface HID_OTHER{3, 0, 0};
inline const UsbTest::Interface VIDEO_CONTROL{14, 1, 0};
inline const UsbTest::Interface VIDEO_STREAMING{14, 2, 0};
inline const UsbTest::Interface AUDIO_CONTROL{1, 1, 0};
inline const UsbTest::Interface AUDIO_STREAMING{1, 2, 0};

// A test's board root with one USB device controller, its modules answered by a recorder.
class GadgetRootTest : public ::testing::Test
{
protected:
    void SetUp() override { AddUdc(); }

    QW::Path::CScopedRoot m_Root;
    QW::Process::CRecordingRunner m_Runner;
};
}  // namespace GadgetTest
