#include "vhci_driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "Path.h"
#include "usbip_sysfs_device.h"

usbip_vhci_driver* vhci_driver = nullptr;

namespace
{
// A port table of a few hundred ports fits many times over.
constexpr size_t MAX_STATUS_SIZE = 64 * 1024;
// A port record is one line of at most 99 characters.
constexpr size_t MAX_RECORD_SIZE = 100;

// The whole of a small file at a board path; false when it cannot be read or is larger than max.
bool ReadSmallFile(const std::string& boardPath, size_t max, std::string& text)
{
    const int fd = ::open(QW::Path::Resolve(boardPath).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        return false;
    }
    text.clear();
    char buffer[4096];
    bool ok = true;
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 || text.size() + static_cast<size_t>(n) > max)
        {
            ok = false;
            break;
        }
        if (n == 0)
        {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word)
    {
        words.push_back(word);
    }
    return words;
}

bool ParsePortLine(const std::string& line, usbip_imported_device& idev)
{
    const std::vector<std::string> words = Words(line);
    uint32_t port = 0;
    uint32_t status = 0;
    uint32_t speed = 0;
    uint32_t devid = 0;
    uint32_t sockfd = 0;
    if (words.size() != 7 || (words[0] != "hs" && words[0] != "ss") || !usbip_parse_decimal(words[1], 255, port) ||
        !usbip_parse_decimal(words[2], 0xffff, status) || !usbip_parse_decimal(words[3], 0xffff, speed) ||
        !usbip_parse_hex(words[4], 8, devid) || !usbip_parse_decimal(words[5], 0x7fffffff, sockfd))
    {
        return false;
    }
    const std::string& local = words[6];
    const bool none = local == "0-0";
    if (!none && !usbip_busid_is_valid(local))
    {
        return false;
    }
    idev = usbip_imported_device();
    idev.hub = words[0] == "ss" ? HUB_SPEED_SUPER : HUB_SPEED_HIGH;
    idev.port = static_cast<uint8_t>(port);
    idev.status = status;
    idev.devid = devid;
    idev.busnum = static_cast<uint8_t>(devid >> 16);
    idev.devnum = static_cast<uint8_t>(devid & 0xffff);
    idev.udev.speed = speed;
    if (!none)
    {
        std::memcpy(idev.udev.busid, local.c_str(), local.size());
    }
    return true;
}

std::string StatusPath(const std::string& folder, int controller)
{
    return folder + (controller == 0 ? "/status" : "/status." + std::to_string(controller));
}

// Writes text to an attribute of the opened controller; errno is kept from a failed write.
int WriteVhciAttribute(const char* name, const char* text)
{
    if (vhci_driver == nullptr)
    {
        return -1;
    }
    usbip_dbg("writing: %s", text);
    const std::string path = vhci_driver->sysfs_path + "/" + name;
    if (write_sysfs_attribute(path.c_str(), text, std::strlen(text)) < 0)
    {
        usbip_dbg("write_sysfs_attribute failed");
        return -1;
    }
    return 0;
}

std::string RecordPath(uint8_t port) { return std::string(VHCI_STATE_PATH) + "/port" + std::to_string(port); }
}  // namespace

bool usbip_vhci_parse_status(const std::string& text, std::vector<usbip_imported_device>& ports)
{
    std::istringstream in(text);
    std::string line;
    bool heading = true;
    while (std::getline(in, line))
    {
        if (heading)
        {
            heading = false;
            if (line.rfind("hub ", 0) == 0)
            {
                continue;
            }
        }
        if (line.find_first_not_of(" \t") == std::string::npos)
        {
            continue;
        }
        usbip_imported_device idev;
        if (!ParsePortLine(line, idev))
        {
            return false;
        }
        ports.push_back(idev);
    }
    return true;
}

int usbip_vhci_refresh_device_list(void)
{
    if (vhci_driver == nullptr)
    {
        return -1;
    }
    std::vector<usbip_imported_device> ports;
    for (int controller = 0;; ++controller)
    {
        std::string text;
        if (!ReadSmallFile(StatusPath(vhci_driver->sysfs_path, controller), MAX_STATUS_SIZE, text))
        {
            if (controller == 0)
            {
                usbip_err("open vhci_hcd status");
                return -1;
            }
            break;
        }
        if (!usbip_vhci_parse_status(text, ports))
        {
            usbip_err("vhci_hcd status not in its form");
            return -1;
        }
    }
    vhci_driver->idev = std::move(ports);
    vhci_driver->nports = static_cast<int>(vhci_driver->idev.size());
    return 0;
}

int usbip_vhci_driver_open(void)
{
    if (vhci_driver != nullptr)
    {
        usbip_vhci_driver_close();
    }
    vhci_driver = new usbip_vhci_driver();
    vhci_driver->sysfs_path = VHCI_DEVICE_PATH;
    if (usbip_vhci_refresh_device_list() != 0)
    {
        usbip_vhci_driver_close();
        return -1;
    }
    usbip_dbg("available ports: %d", vhci_driver->nports);
    return 0;
}

void usbip_vhci_driver_close(void)
{
    delete vhci_driver;
    vhci_driver = nullptr;
}

int usbip_vhci_get_free_port(uint32_t speed)
{
    if (vhci_driver == nullptr)
    {
        return -1;
    }
    const hub_speed hub = speed == USB_SPEED_SUPER || speed == USB_SPEED_SUPER_PLUS ? HUB_SPEED_SUPER : HUB_SPEED_HIGH;
    for (const auto& idev : vhci_driver->idev)
    {
        if (idev.hub == hub && idev.status == VDEV_ST_NULL)
        {
            return idev.port;
        }
    }
    return -1;
}

int usbip_vhci_attach_device2(uint8_t port, int sockfd, uint32_t devid, uint32_t speed)
{
    char text[64];
    std::snprintf(text, sizeof text, "%u %d %u %u", port, sockfd, devid, speed);
    if (WriteVhciAttribute("attach", text) < 0)
    {
        return -1;
    }
    usbip_dbg("attached port: %d", port);
    return 0;
}

int usbip_vhci_attach_device(uint8_t port, int sockfd, uint8_t busnum, uint8_t devnum, uint32_t speed)
{
    const uint32_t devid = (static_cast<uint32_t>(busnum) << 16) | devnum;
    return usbip_vhci_attach_device2(port, sockfd, devid, speed);
}

int usbip_vhci_detach_device(uint8_t port)
{
    char text[8];
    std::snprintf(text, sizeof text, "%u", port);
    if (WriteVhciAttribute("detach", text) < 0)
    {
        return -1;
    }
    usbip_dbg("detached port: %d", port);
    return 0;
}

bool usbip_parse_port_record(const std::string& text, usbip_port_record& record)
{
    if (text.empty() || text.size() >= MAX_RECORD_SIZE || text.back() != '\n' || text.find('\0') != std::string::npos)
    {
        return false;
    }
    const std::string line = text.substr(0, text.size() - 1);
    std::vector<std::string> fields;
    size_t pos = 0;
    for (;;)
    {
        const size_t space = line.find(' ', pos);
        fields.push_back(line.substr(pos, space == std::string::npos ? std::string::npos : space - pos));
        if (space == std::string::npos)
        {
            break;
        }
        pos = space + 1;
    }
    uint32_t sockfd = 0;
    if (fields.size() != 4 || fields[0].empty() || fields[1].empty() || fields[2].empty() ||
        fields[0].find_first_of("\t\n\r") != std::string::npos || fields[3].rfind(' ', 0) == 0 ||
        !usbip_parse_decimal(fields[3], 0x7fffffff, sockfd))
    {
        return false;
    }
    record.host = fields[0];
    record.service = fields[1];
    record.busid = fields[2];
    record.sockfd = static_cast<int>(sockfd);
    return true;
}

int usbip_vhci_get_remote_info(uint8_t port, char* host, size_t host_size, char* busid, size_t busid_size,
                               int* sockfd)
{
    std::string text;
    usbip_port_record record;
    if (!ReadSmallFile(RecordPath(port), MAX_RECORD_SIZE - 1, text) || !usbip_parse_port_record(text, record))
    {
        return -1;
    }
    if (host != nullptr && host_size > 0)
    {
        std::snprintf(host, host_size, "%s", record.host.c_str());
    }
    if (busid != nullptr && busid_size > 0)
    {
        std::snprintf(busid, busid_size, "%s", record.busid.c_str());
    }
    if (sockfd != nullptr)
    {
        *sockfd = record.sockfd;
    }
    return 0;
}
