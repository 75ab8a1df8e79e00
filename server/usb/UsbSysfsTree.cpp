#include "UsbSysfsTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "Path.h"

namespace
{
constexpr size_t MAX_PORT_DEPTH = 7;
constexpr size_t MAX_NUMBER_DIGITS = 3;

// A run of 1 to 3 decimal digits at pos; moves pos past it.
bool TakeNumber(const std::string& name, size_t& pos)
{
    const size_t start = pos;
    while (pos < name.size() && name[pos] >= '0' && name[pos] <= '9')
    {
        ++pos;
    }
    return pos > start && pos - start <= MAX_NUMBER_DIGITS;
}

// The text without one trailing newline.
std::string WithoutNewline(const std::string& text)
{
    if (!text.empty() && text.back() == '\n')
    {
        return text.substr(0, text.size() - 1);
    }
    return text;
}

bool ReadUInt8Hex(const UsbSysfsTree::AttributeReader_t& read, const std::string& entry,
                  const char* attribute, uint8_t& value)
{
    std::string text;
    uint16_t number = 0;
    if (!read(entry, attribute, text) || !UsbSysfsTree::ParseHex(text, 2, number))
    {
        return false;
    }
    value = static_cast<uint8_t>(number);
    return true;
}

bool ReadUInt16Hex(const UsbSysfsTree::AttributeReader_t& read, const std::string& entry,
                   const char* attribute, uint16_t& value)
{
    std::string text;
    return read(entry, attribute, text) && UsbSysfsTree::ParseHex(text, 4, value);
}

bool ReadDecimal(const UsbSysfsTree::AttributeReader_t& read, const std::string& entry, const char* attribute,
                 uint8_t& value)
{
    std::string text;
    return read(entry, attribute, text) && UsbSysfsTree::ParseDecimal(text, value);
}
}  // namespace

bool UsbSysfsTree::IsDeviceName(const std::string& name)
{
    size_t pos = 0;
    if (name.rfind("usb", 0) == 0)
    {
        pos = 3;
        return TakeNumber(name, pos) && pos == name.size();
    }
    if (!TakeNumber(name, pos) || pos >= name.size() || name[pos] != '-')
    {
        return false;
    }
    for (size_t ports = 0; ports < MAX_PORT_DEPTH; ++ports)
    {
        ++pos;  // past "-" or "."
        if (!TakeNumber(name, pos))
        {
            return false;
        }
        if (pos == name.size())
        {
            return true;
        }
        if (name[pos] != '.')
        {
            return false;
        }
    }
    return false;
}

std::string UsbSysfsTree::InterfacePrefix(const std::string& busId)
{
    if (busId.rfind("usb", 0) == 0)
    {
        return busId.substr(3) + "-0:";
    }
    return busId + ":";
}

std::vector<std::string> UsbSysfsTree::ListEntries()
{
    std::vector<std::string> entries;
    DIR* folder = ::opendir(QW::Path::Resolve(DEVICES_FOLDER).c_str());
    if (folder == nullptr)
    {
        return entries;
    }
    while (const dirent* entry = ::readdir(folder))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
        {
            entries.push_back(name);
        }
    }
    ::closedir(folder);
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::vector<std::string> UsbSysfsTree::ListDevices()
{
    std::vector<std::string> devices = ListEntries();
    devices.erase(std::remove_if(devices.begin(), devices.end(),
                                 [](const std::string& name) { return !IsDeviceName(name); }),
                  devices.end());
    return devices;
}

UsbDescriptorData_t UsbSysfsTree::ParseDevice(const std::string& busId, const AttributeReader_t& read)
{
    UsbDescriptorData_t data;
    data.busId = busId;
    data.deviceDescriptor = ReadUInt16Hex(read, busId, "idVendor", data.idVendor) &&
                            ReadUInt16Hex(read, busId, "idProduct", data.idProduct) &&
                            ReadDecimal(read, busId, "bNumConfigurations", data.numConfigurations) &&
                            ReadDecimal(read, busId, "busnum", data.busNumber) &&
                            ReadDecimal(read, busId, "devnum", data.deviceAddress);
    if (!data.deviceDescriptor || data.numConfigurations == 0)
    {
        return data;
    }
    data.configDescriptor = ReadDecimal(read, busId, "bNumInterfaces", data.numInterfaces);
    if (!data.configDescriptor || data.numInterfaces == 0)
    {
        return data;
    }
    const std::string interface0 = InterfacePrefix(busId) + "1.0";
    if (ReadUInt8Hex(read, interface0, "bInterfaceClass", data.interfaceClass) &&
        ReadUInt8Hex(read, interface0, "bInterfaceProtocol", data.interfaceProtocol))
    {
        data.numAltsettings = 1;
    }
    else
    {
        data.interfaceClass = 0;
        data.interfaceProtocol = 0;
    }
    return data;
}

UsbDescriptorData_t UsbSysfsTree::ReadDevice(const std::string& busId)
{
    return ParseDevice(busId, &ReadAttribute);
}

bool UsbSysfsTree::HasInterface(const UsbDeviceId_t& id,
                                const std::function<bool(const Interface_t&)>& matches)
{
    const std::vector<std::string> entries = ListEntries();
    for (const std::string& device : entries)
    {
        uint16_t vendor = 0;
        uint16_t product = 0;
        if (!IsDeviceName(device) || !ReadUInt16Hex(&ReadAttribute, device, "idVendor", vendor) ||
            !ReadUInt16Hex(&ReadAttribute, device, "idProduct", product) || vendor != id.vendorId ||
            product != id.productId)
        {
            continue;
        }
        const std::string prefix = InterfacePrefix(device);
        for (const std::string& entry : entries)
        {
            Interface_t interface;
            if (entry.rfind(prefix, 0) == 0 &&
                ReadUInt8Hex(&ReadAttribute, entry, "bInterfaceClass", interface.interfaceClass) &&
                ReadUInt8Hex(&ReadAttribute, entry, "bInterfaceSubClass", interface.interfaceSubClass) &&
                ReadUInt8Hex(&ReadAttribute, entry, "bInterfaceProtocol", interface.interfaceProtocol) &&
                matches(interface))
            {
                return true;
            }
        }
    }
    return false;
}

std::string UsbSysfsTree::FindDevice(const UsbDeviceId_t& id)
{
    for (const std::string& device : ListDevices())
    {
        uint16_t vendor = 0;
        uint16_t product = 0;
        if (ReadUInt16Hex(&ReadAttribute, device, "idVendor", vendor) &&
            ReadUInt16Hex(&ReadAttribute, device, "idProduct", product) && vendor == id.vendorId &&
            product == id.productId)
        {
            return device;
        }
    }
    return "";
}

std::string UsbSysfsTree::AttributePath(const std::string& entry, const std::string& attribute)
{
    // Entry and attribute are single names of the tree, never a way out of it.
    if (entry.empty() || entry.find('/') != std::string::npos || entry == "." || entry == ".." ||
        attribute.empty() || attribute.find('/') != std::string::npos || attribute == "." ||
        attribute == "..")
    {
        return "";
    }
    return QW::Path::Resolve(std::string(DEVICES_FOLDER) + entry + "/" + attribute);
}

bool UsbSysfsTree::HasAttribute(const std::string& entry, const char* attribute)
{
    const std::string path = AttributePath(entry, attribute);
    struct stat status
    {
    };
    return !path.empty() && ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool UsbSysfsTree::ReadAttribute(const std::string& entry, const char* attribute, std::string& text)
{
    text.clear();
    const std::string path = AttributePath(entry, attribute);
    if (path.empty())
    {
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
    {
        return false;
    }
    text.assign(MAX_ATTRIBUTE_SIZE + 1, '\0');
    size_t got = 0;
    bool ok = true;
    while (got < text.size())
    {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n < 0)
        {
            ok = false;
            break;
        }
        if (n == 0)
        {
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // Longer than an attribute can be: not the kernel's.
    if (!ok || got > MAX_ATTRIBUTE_SIZE)
    {
        text.clear();
        return false;
    }
    text.resize(got);
    return true;
}

bool UsbSysfsTree::ParseHex(const std::string& text, size_t digits, uint16_t& value)
{
    const std::string number = WithoutNewline(text);
    if (number.empty() || number.size() > digits || digits > 4)
    {
        return false;
    }
    uint16_t parsed = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), parsed, 16);
    if (error != std::errc() || end != number.data() + number.size())
    {
        return false;
    }
    value = parsed;
    return true;
}

bool UsbSysfsTree::ParseDecimal(const std::string& text, uint8_t& value)
{
    std::string number = WithoutNewline(text);
    const size_t first = number.find_first_not_of(' ');
    if (first == std::string::npos)
    {
        return false;
    }
    number.erase(0, first);
    if (number.size() > MAX_NUMBER_DIGITS || number.find_first_not_of("0123456789") != std::string::npos)
    {
        return false;
    }
    unsigned parsed = 0;
    std::from_chars(number.data(), number.data() + number.size(), parsed, 10);
    if (parsed > UINT8_MAX)
    {
        return false;
    }
    value = static_cast<uint8_t>(parsed);
    return true;
}

std::string UsbSysfsTree::StringValue(const std::string& text)
{
    return WithoutNewline(text);
}
