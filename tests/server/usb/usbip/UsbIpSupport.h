#pragma once

// A board root with the kernel's USB/IP side as sysfs shows it: an exported device bound to
// usbip-host, the driver's attribute files and a vhci controller with 8 high-speed and 8
// super-speed ports, all free. The usbip messages are collected, and the service runs on a port
// of the test's own.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "../../../support/CommandRun.h"
#include "../../../support/FreePort.h"
#include "Path.h"
#include "usbip_common.h"
#include "usbip_network.h"

namespace UsbIpTest
{
namespace fs = std::filesystem;

inline void Put(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

inline std::string Read(const fs::path& path) { return TestSupport::ReadWhole(path); }

// The vhci table: free ports, or port 0 holding the device of a local bus id.
inline std::string VhciStatus(const std::string& usedLocalBusid = "")
{
    std::string text = "hub port sta spd dev      sockfd local_busid\n";
    for (int port = 0; port < 16; ++port)
    {
        char line[96];
        const bool used = port == 0 && !usedLocalBusid.empty();
        std::snprintf(line, sizeof line, "%s  %04d %03d %03d %08x %06d %s\n", port < 8 ? "hs" : "ss", port,
                      used ? 6 : 4, used ? 3 : 0, used ? 0x10003 : 0, used ? 7 : 0,
                      used ? usedLocalBusid.c_str() : "0-0");
        text += line;
    }
    return text;
}

class UsbIpBoard : public ::testing::Test
{
protected:
    static constexpr const char* DEVICE_PATH = "/sys/devices/platform/xhci-hcd.0/usb1/1-1/1-1.2";
    static constexpr const char* HOST_DRIVER = "/sys/bus/usb/drivers/usbip-host";
    static constexpr const char* VHCI = "/sys/devices/platform/vhci_hcd.0";

    void SetUp() override
    {
        usbip_set_message_sink(
            [this](const std::string& line)
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Lines.push_back(line);
            });
        m_PortText = std::to_string(TestSupport::FreePort());
        usbip_setup_port_number(m_PortText.c_str());
        for (const char* file : {"match_busid", "bind", "unbind", "rebind"})
            Put(Board(std::string(HOST_DRIVER) + "/" + file), "");
        Put(Board(std::string(VHCI) + "/status"), VhciStatus());
        Put(Board(std::string(VHCI) + "/attach"), "");
        Put(Board(std::string(VHCI) + "/detach"), "");
        AddDevice("1-1.2", DEVICE_PATH, "usbip-host", "00");
        fs::create_directories(Board("/var/run"));
    }
    void TearDown() override
    {
        usbip_setup_port_number("3240");
        usbip_set_message_sink(nullptr);
    }

    fs::path Board(const std::string& path) const { return m_Root(path); }

    // A device of the tree at its device folder, linked from the bus's devices folder, with its
    // driver link ("" for none).
    void AddDevice(const std::string& busid, const std::string& folder, const std::string& driver,
                   const std::string& deviceClass)
    {
        const fs::path device = Board(folder);
        const std::vector<std::pair<std::string, std::string>> files = {
            {"busnum", "1\n"},     {"devnum", "3\n"},      {"speed", "480\n"},           {"idVendor", "1209\n"},
            {"idProduct", "0001\n"}, {"bcdDevice", "0102\n"}, {"bDeviceClass", deviceClass + "\n"},
            {"bDeviceSubClass", "00\n"}, {"bDeviceProtocol", "00\n"}, {"bConfigurationValue", "1\n"},
            {"bNumConfigurations", "1\n"}, {"bNumInterfaces", " 1\n"}, {"usbip_status", "1\n"},
            {"usbip_sockfd", ""},
        };
        for (const auto& [name, text] : files)
            Put(device / name, text);
        const fs::path link = Board("/sys/bus/usb/devices/" + busid);
        fs::create_directories(link.parent_path());
        fs::create_directory_symlink(fs::relative(device, link.parent_path()), link);
        if (!driver.empty())
        {
            const fs::path driverFolder = Board("/sys/bus/usb/drivers/" + driver);
            fs::create_directories(driverFolder);
            fs::create_directory_symlink(fs::relative(driverFolder, device), device / "driver");
        }
    }

    bool Logged(const std::string& part) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const auto& line : m_Lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::string Messages() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::string all;
        for (const auto& line : m_Lines)
            all += line;
        return all;
    }

    QW::Path::CScopedRoot m_Root;
    std::string m_PortText;
    mutable std::mutex m_Mutex;  // guards m_Lines
    std::vector<std::string> m_Lines;
};

// A client socket connected to the test's service port on loopback.
inline int Connect(const std::string& port)
{
    return usbip_net_tcp_connect("127.0.0.1", port.c_str(), nullptr);
}

inline std::string Bytes(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 3)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}
}  // namespace UsbIpTest
