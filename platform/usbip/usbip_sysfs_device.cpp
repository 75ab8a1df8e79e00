#include "usbip_sysfs_device.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "Path.h"

namespace
{
constexpr size_t MAX_ATTRIBUTE_SIZE = 4096;

// "/a/b/../c" as "/a/c"; "" when ".." would climb above "/".
std::string Normalised(const std::string& path)
{
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size())
    {
        const size_t end = std::min(path.find('/', pos), path.size());
        const std::string part = path.substr(pos, end - pos);
        if (part == "..")
        {
            if (parts.empty())
            {
                return "";
            }
            parts.pop_back();
        }
        else if (!part.empty() && part != ".")
        {
            parts.push_back(part);
        }
        pos = end + 1;
    }
    std::string normal;
    for (const auto& part : parts)
    {
        normal += "/" + part;
    }
    return normal.empty() ? "/" : normal;
}

// The target of a link at a board path, as a board path; "" when it is no link.
std::string LinkTarget(const std::string& boardPath)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlink(QW::Path::Resolve(boardPath).c_str(), target, sizeof target - 1);
    if (length <= 0)
    {
        return "";
    }
    const std::string text(target, static_cast<size_t>(length));
    if (text[0] == '/')
    {
        return Normalised(text);
    }
    return Normalised(boardPath.substr(0, boardPath.rfind('/') + 1) + text);
}

bool ReadNumber(const usbip_sysfs_device& device, const char* name, bool required, bool hex, uint32_t limit,
                uint32_t& value)
{
    value = 0;
    std::string text;
    if (!usbip_sysfs_device_attr(device, name, text))
    {
        if (required)
        {
            usbip_dbg("problem getting device attribute: %s", name);
        }
        return !required;
    }
    // An unconfigured device shows empty configuration attributes.
    if (text.find_first_not_of(' ') == std::string::npos && !required)
    {
        return true;
    }
    const bool ok = hex ? usbip_parse_hex(text, limit, value) : usbip_parse_decimal(text, limit, value);
    if (!ok)
    {
        usbip_dbg("device attribute %s is not a number: %.16s", name, text.c_str());
    }
    return ok;
}
}  // namespace

bool usbip_sysfs_device_find(const std::string& busid, usbip_sysfs_device& device)
{
    if (!usbip_busid_is_valid(busid))
    {
        return false;
    }
    const std::string entry = std::string(USBIP_DEVICES_FOLDER) + "/" + busid;
    std::string syspath = LinkTarget(entry);
    if (syspath.empty())
    {
        syspath = entry;  // a simulated tree's plain folder
    }
    struct stat info{};
    const std::string resolved = QW::Path::Resolve(syspath);
    if (resolved.empty() || ::stat(resolved.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    {
        return false;
    }
    device.busid = busid;
    device.syspath = syspath;
    device.devpath = syspath.rfind("/sys/", 0) == 0 ? syspath.substr(4) : syspath;
    const std::string driver = LinkTarget(syspath + "/driver");
    device.driver = driver.empty() ? "" : driver.substr(driver.rfind('/') + 1);
    return true;
}

bool usbip_sysfs_device_attr(const usbip_sysfs_device& device, const char* name, std::string& value)
{
    if (std::strchr(name, '/') != nullptr)
    {
        return false;
    }
    const std::string path = QW::Path::Resolve(device.syspath + "/" + name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        return false;
    }
    char buffer[MAX_ATTRIBUTE_SIZE];
    size_t total = 0;
    bool ok = true;
    while (total < sizeof buffer)
    {
        const ssize_t n = ::read(fd, buffer + total, sizeof buffer - total);
        if (n < 0)
        {
            ok = false;
            break;
        }
        if (n == 0)
        {
            break;
        }
        total += static_cast<size_t>(n);
    }
    ::close(fd);
    if (!ok)
    {
        return false;
    }
    value.assign(buffer, total);
    if (!value.empty() && value.back() == '\n')
    {
        value.pop_back();
    }
    return true;
}

bool usbip_parse_hex(const std::string& text, size_t digits, uint32_t& value)
{
    if (text.empty() || text.size() > digits)
    {
        return false;
    }
    uint32_t number = 0;
    for (char c : text)
    {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        number = number * 16 + static_cast<uint32_t>(digit);
    }
    value = number;
    return true;
}

bool usbip_parse_decimal(const std::string& text, uint32_t max, uint32_t& value)
{
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos || text.size() - start > 10)
    {
        return false;
    }
    uint64_t number = 0;
    for (size_t i = start; i < text.size(); ++i)
    {
        if (text[i] < '0' || text[i] > '9')
        {
            return false;
        }
        number = number * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    if (number > max)
    {
        return false;
    }
    value = static_cast<uint32_t>(number);
    return true;
}

usb_device_speed usbip_speed_from_text(const std::string& text)
{
    static const struct
    {
        const char* text;
        usb_device_speed speed;
    } SPEEDS[] = {
        {"1.5", USB_SPEED_LOW},       {"12", USB_SPEED_FULL},         {"480", USB_SPEED_HIGH},
        {"53.3-480", USB_SPEED_WIRELESS}, {"5000", USB_SPEED_SUPER}, {"10000", USB_SPEED_SUPER_PLUS},
        {"20000", USB_SPEED_SUPER_PLUS},
    };
    for (const auto& entry : SPEEDS)
    {
        if (text == entry.text)
        {
            return entry.speed;
        }
    }
    return USB_SPEED_UNKNOWN;
}

bool usbip_sysfs_read_usb_device(const usbip_sysfs_device& device, usbip_usb_device& udev)
{
    std::memset(&udev, 0, sizeof udev);
    std::strncpy(udev.path, device.syspath.c_str(), sizeof udev.path - 1);
    std::strncpy(udev.busid, device.busid.c_str(), sizeof udev.busid - 1);

    uint32_t value[11] = {};
    const bool ok = ReadNumber(device, "busnum", true, false, 0xffff, value[0]) &&
                    ReadNumber(device, "devnum", true, false, 0xffff, value[1]) &&
                    ReadNumber(device, "idVendor", true, true, 4, value[2]) &&
                    ReadNumber(device, "idProduct", true, true, 4, value[3]) &&
                    ReadNumber(device, "bcdDevice", false, true, 4, value[4]) &&
                    ReadNumber(device, "bDeviceClass", false, true, 2, value[5]) &&
                    ReadNumber(device, "bDeviceSubClass", false, true, 2, value[6]) &&
                    ReadNumber(device, "bDeviceProtocol", false, true, 2, value[7]) &&
                    ReadNumber(device, "bConfigurationValue", false, false, 255, value[8]) &&
                    ReadNumber(device, "bNumConfigurations", false, false, 255, value[9]) &&
                    ReadNumber(device, "bNumInterfaces", false, false, 255, value[10]);
    if (!ok)
    {
        return false;
    }
    std::string speed;
    udev.busnum = value[0];
    udev.devnum = value[1];
    udev.speed = usbip_sysfs_device_attr(device, "speed", speed) ? usbip_speed_from_text(speed) : USB_SPEED_UNKNOWN;
    udev.idVendor = static_cast<uint16_t>(value[2]);
    udev.idProduct = static_cast<uint16_t>(value[3]);
    udev.bcdDevice = static_cast<uint16_t>(value[4]);
    udev.bDeviceClass = static_cast<uint8_t>(value[5]);
    udev.bDeviceSubClass = static_cast<uint8_t>(value[6]);
    udev.bDeviceProtocol = static_cast<uint8_t>(value[7]);
    udev.bConfigurationValue = static_cast<uint8_t>(value[8]);
    udev.bNumConfigurations = static_cast<uint8_t>(value[9]);
    udev.bNumInterfaces = static_cast<uint8_t>(value[10]);
    return true;
}
