#include "HidHost.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <system_error>

#include <hidapi/hidapi.h>
#include <libusb.h>

#include "Path.h"
#include "UsbSysfsTree.h"

namespace HidHost
{
namespace
{
constexpr const char* HIDRAW_CLASS_DIR = "/sys/class/hidraw/";
constexpr const char* DEV_DIR = "/dev/";
constexpr const char* HIDRAW_PREFIX = "hidraw";
constexpr const char* HID_ID_KEY = "HID_ID=";
constexpr uint32_t BUS_USB = 3;
constexpr size_t MAX_UEVENT_SIZE = 4096;

// "hidrawN" with N a decimal number of at most five digits; its number out.
bool IsHidrawName(const std::string& name, unsigned& number)
{
    const size_t prefix = std::strlen(HIDRAW_PREFIX);
    if (name.size() <= prefix || name.size() > prefix + 5 || name.compare(0, prefix, HIDRAW_PREFIX) != 0)
        return false;
    number = 0;
    for (size_t i = prefix; i < name.size(); ++i)
    {
        if (name[i] < '0' || name[i] > '9')
            return false;
        number = number * 10 + static_cast<unsigned>(name[i] - '0');
    }
    return true;
}

// The hidraw node a path names: "/dev/hidrawN" gives "hidrawN", anything else "".
std::string NodeOf(const std::string& path)
{
    unsigned number = 0;
    if (path.compare(0, std::strlen(DEV_DIR), DEV_DIR) != 0)
        return "";
    const std::string name = path.substr(std::strlen(DEV_DIR));
    return IsHidrawName(name, number) ? name : "";
}

// Reads at most `size` bytes of a file: the count, or -1.
int ReadFile(const std::string& path, unsigned char* buffer, size_t size)
{
    if (path.empty())
        return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t done = 0;
    while (done < size)
    {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            ::close(fd);
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return static_cast<int>(done);
}

// The bus and ids of the kernel's "HID_ID=BBBB:VVVVVVVV:PPPPPPPP" line of a uevent text.
bool ParseHidId(const std::string& uevent, uint32_t& bus, uint32_t& vendor, uint32_t& product)
{
    size_t start = 0;
    while (start < uevent.size())
    {
        size_t end = uevent.find('\n', start);
        if (end == std::string::npos)
            end = uevent.size();
        const std::string line = uevent.substr(start, end - start);
        if (line.compare(0, std::strlen(HID_ID_KEY), HID_ID_KEY) == 0)
        {
            const std::string value = line.substr(std::strlen(HID_ID_KEY));
            char tail = 0;
            return value.size() == 22 && value[4] == ':' && value[13] == ':' &&
                   std::all_of(value.begin(), value.end(), [](char c) { return c == ':' || std::isxdigit(c); }) &&
                   std::sscanf(value.c_str(), "%4x:%8x:%8x%c", &bus, &vendor, &product, &tail) == 3;
        }
        start = end + 1;
    }
    return false;
}

std::vector<Interface_t> EnumerateRoot(const UsbDeviceId_t& id)
{
    std::vector<std::pair<unsigned, Interface_t>> found;
    const std::string dir = QW::Path::Resolve(HIDRAW_CLASS_DIR);
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !dir.empty() && !error && it != end;
         it.increment(error))
    {
        const std::string name = it->path().filename().string();
        unsigned number = 0;
        if (!IsHidrawName(name, number))
            continue;
        std::string uevent(MAX_UEVENT_SIZE, '\0');
        const int n = ReadFile(it->path().string() + "/device/uevent", reinterpret_cast<unsigned char*>(uevent.data()),
                               uevent.size());
        uint32_t bus = 0;
        uint32_t vendor = 0;
        uint32_t product = 0;
        if (n < 0)
            continue;
        uevent.resize(static_cast<size_t>(n));
        if (!ParseHidId(uevent, bus, vendor, product) || bus != BUS_USB || vendor != id.vendorId ||
            product != id.productId)
            continue;
        Interface_t interface;
        interface.path = DEV_DIR + name;
        interface.vendorId = id.vendorId;
        interface.productId = id.productId;
        found.emplace_back(number, interface);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Interface_t> interfaces;
    for (const auto& entry : found)
        interfaces.push_back(entry.second);
    return interfaces;
}

int ReadProtocolFromRoot(const UsbDeviceId_t& id, unsigned& protocol, std::string& error)
{
    char text[64];
    const std::string device = UsbSysfsTree::FindDevice(id);
    std::snprintf(text, sizeof(text), "open device %04x:%04x failed", id.vendorId, id.productId);
    if (device.empty())
    {
        error = text;
        return -1;
    }
    std::string value;
    uint16_t parsed = 0;
    if (!UsbSysfsTree::ReadAttribute(UsbSysfsTree::InterfacePrefix(device) + "1.0", "bInterfaceProtocol", value) ||
        !UsbSysfsTree::ParseHex(value, 2, parsed))
    {
        error = "no interfaces or altsettings";
        return -1;
    }
    protocol = parsed;
    return 0;
}

int ReadProtocolFromLibusb(const UsbDeviceId_t& id, unsigned& protocol, std::string& error)
{
    char text[64];
    std::snprintf(text, sizeof(text), "open device %04x:%04x failed", id.vendorId, id.productId);
    libusb_context* context = nullptr;
    if (libusb_init(&context) != LIBUSB_SUCCESS)
    {
        error = text;
        return -1;
    }
    int result = -1;
    libusb_device_handle* handle = libusb_open_device_with_vid_pid(context, id.vendorId, id.productId);
    libusb_config_descriptor* config = nullptr;
    if (handle == nullptr)
        error = text;
    else if (libusb_get_config_descriptor(libusb_get_device(handle), 0, &config) != LIBUSB_SUCCESS)
        error = "get config failed";
    else if (config->bNumInterfaces < 1 || config->interface[0].num_altsetting < 1)
        error = "no interfaces or altsettings";
    else
    {
        protocol = config->interface[0].altsetting[0].bInterfaceProtocol;
        result = 0;
    }
    if (config != nullptr)
        libusb_free_config_descriptor(config);
    if (handle != nullptr)
        libusb_close(handle);
    libusb_exit(context);
    return result;
}
}  // namespace

std::vector<Interface_t> Enumerate(const UsbDeviceId_t& id)
{
    if (!QW::Path::IsBoardRoot())
        return EnumerateRoot(id);
    std::vector<Interface_t> interfaces;
    hid_device_info* devices = hid_enumerate(id.vendorId, id.productId);
    for (const hid_device_info* device = devices; device != nullptr; device = device->next)
    {
        Interface_t interface;
        interface.path = device->path != nullptr ? device->path : "";
        interface.vendorId = device->vendor_id;
        interface.productId = device->product_id;
        interface.interfaceNumber = device->interface_number;
        interfaces.push_back(interface);
    }
    hid_free_enumeration(devices);
    return interfaces;
}

int ReadReportDescriptor(const std::string& path, unsigned char* buffer, unsigned size)
{
    const std::string node = NodeOf(path);
    if (node.empty())
        return -1;
    return ReadFile(QW::Path::Resolve(HIDRAW_CLASS_DIR + node + "/device/report_descriptor"), buffer,
                    std::min(size, MAX_REPORT_DESCRIPTOR));
}

int ReadProtocol(const UsbDeviceId_t& id, unsigned& protocol, std::string& error)
{
    return QW::Path::IsBoardRoot() ? ReadProtocolFromLibusb(id, protocol, error)
                                   : ReadProtocolFromRoot(id, protocol, error);
}

CSource::~CSource()
{
    Close();
}

bool CSource::Open(const std::string& path)
{
    Close();
    if (QW::Path::IsBoardRoot())
    {
        m_Device = hid_open_path(path.c_str());
        return m_Device != nullptr;
    }
    // Only the root's hidraw nodes: a path of anything else opens nothing.
    const std::string resolved = NodeOf(path).empty() ? "" : QW::Path::Resolve(path);
    m_Fd = resolved.empty() ? -1 : ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    m_LastErrno = m_Fd < 0 ? (resolved.empty() ? ENOENT : errno) : 0;
    return m_Fd >= 0;
}

bool CSource::IsOpen() const
{
    return m_Device != nullptr || m_Fd >= 0;
}

void CSource::SetNonBlocking()
{
    if (m_Device != nullptr)
        hid_set_nonblocking(m_Device, 1);
}

int CSource::Read(unsigned char* buffer, size_t size, int timeoutMs)
{
    if (m_Device != nullptr)
        return hid_read_timeout(m_Device, buffer, size, timeoutMs);
    if (m_Fd < 0)
        return -1;
    pollfd wait = {m_Fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, timeoutMs);
    if (ready < 0)
    {
        m_LastErrno = errno;
        return errno == EINTR ? 0 : -1;
    }
    if (ready == 0)
        return 0;
    const ssize_t n = ::read(m_Fd, buffer, size);
    if (n < 0)
    {
        m_LastErrno = errno;
        return errno == EAGAIN || errno == EINTR ? 0 : -1;
    }
    if (n == 0)
    {
        // The node's writer went away: nothing more comes until one is back, so wait out the
        // time-out rather than spin on the end of the stream.
        ::poll(nullptr, 0, timeoutMs);
        return 0;
    }
    return static_cast<int>(n);
}

void CSource::Close()
{
    if (m_Device != nullptr)
    {
        hid_close(m_Device);
        m_Device = nullptr;
    }
    if (m_Fd >= 0)
    {
        ::close(m_Fd);
        m_Fd = -1;
    }
}

std::string CSource::Error() const
{
    if (m_Device != nullptr || QW::Path::IsBoardRoot())
    {
        const wchar_t* text = hid_error(m_Device);
        if (text == nullptr)
            return "";
        std::string narrow;
        for (const wchar_t* c = text; *c != L'\0'; ++c)
            narrow += *c < 0x80 ? static_cast<char>(*c) : '?';
        return narrow;
    }
    return std::strerror(m_LastErrno);
}
}  // namespace HidHost
