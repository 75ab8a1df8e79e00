// What reaches the USB/IP functions from outside: a peer's request bytes on a serving connection
// (operation header, the import request's bus id), an exporter's reply to an import (header and
// the 312-byte record), the vhci port table the kernel shows and a port record read back. The
// first octet picks the reader; the rest is its input.

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "FuzzSupport.h"
#include "usbip_attach.h"
#include "usbip_common.h"
#include "usbip_host_driver.h"
#include "usbip_network.h"
#include "usbipd.h"
#include "vhci_driver.h"

namespace
{
// At most this much is fed through a socket pair, which holds it whole.
constexpr size_t MAX_STREAM = 4096;

struct CBoard
{
    CBoard()
    {
        FuzzSupport::Root();
        usbip_set_message_sink([](const std::string&) {});
        const std::string device = "/sys/devices/usb1/1-1/1-1.2";
        const char* const files[][2] = {
            {"busnum", "1\n"},       {"devnum", "3\n"},    {"speed", "480\n"},        {"idVendor", "1209\n"},
            {"idProduct", "0001\n"}, {"usbip_status", "1\n"}, {"usbip_sockfd", ""},
        };
        for (const auto& file : files)
            FuzzSupport::Put(device + "/" + file[0], file[1]);
        FuzzSupport::Put("/sys/bus/usb/drivers/usbip-host/bind", "");
        std::filesystem::create_directories(QW::Path::Resolve("/sys/bus/usb/devices"));
        ::symlink("../../../devices/usb1/1-1/1-1.2", QW::Path::Resolve("/sys/bus/usb/devices/1-1.2").c_str());
        ::symlink("../../../../bus/usb/drivers/usbip-host", QW::Path::Resolve(device + "/driver").c_str());
        FUZZ_CHECK(usbipd_init() == 0 && host_driver.ndevs == 1);
    }
};

// A connected pair: the input waits on one end, which is then shut for writing.
bool Feed(const uint8_t* data, size_t size, int fds[2])
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return false;
    if (size > 0 && ::send(fds[1], data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
        return false;
    ::shutdown(fds[1], SHUT_WR);
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CBoard& board = *new CBoard;  // never destroyed: the root stays for the run
    (void)board;
    if (size == 0)
        return 0;
    const uint8_t which = data[0] % 5;
    ++data;
    --size;
    int fds[2] = {-1, -1};
    switch (which)
    {
    case 0:  // a peer's requests to our exporting end
    {
        if (size > MAX_STREAM || !Feed(data, size, fds))
            break;
        char busid[64];
        // A request served completely names a device that exists and that was exported.
        for (int requests = 0; requests < 4; ++requests)
        {
            std::memset(busid, 'x', sizeof busid);
            if (usbipd_recv_attaching(fds[0], busid, sizeof busid) == 0)
                FUZZ_CHECK(std::strcmp(busid, "1-1.2") == 0);
            FUZZ_CHECK(std::memchr(busid, '\0', sizeof busid) != nullptr || busid[0] == 'x');
        }
        break;
    }
    case 1:  // an exporter's reply to our import request
    {
        if (size > MAX_STREAM || !Feed(data, size, fds))
            break;
        usbip_usb_device udev{};
        int status = -1;
        if (usbip_query_import(fds[0], "1-1.2", &udev, &status) == 0)
        {
            FUZZ_CHECK(status == ST_OK && std::strcmp(udev.busid, "1-1.2") == 0);
        }
        else
        {
            FUZZ_CHECK(usbip_op_common_status_string(status) != nullptr);
        }
        break;
    }
    case 2:  // the kernel's vhci port table
    {
        std::vector<usbip_imported_device> ports;
        if (usbip_vhci_parse_status(std::string(reinterpret_cast<const char*>(data), size), ports))
        {
            for (const auto& idev : ports)
                FUZZ_CHECK(idev.udev.busid[SYSFS_BUS_ID_SIZE - 1] == '\0' &&
                           (idev.udev.busid[0] == '\0' ||
                            usbip_busid_is_valid(idev.udev.busid, sizeof idev.udev.busid)));
        }
        break;
    }
    case 3:  // a port record
    {
        usbip_port_record record;
        if (usbip_parse_port_record(std::string(reinterpret_cast<const char*>(data), size), record))
            FUZZ_CHECK(!record.host.empty() && record.sockfd >= 0 && record.host.find(' ') == std::string::npos);
        break;
    }
    default:  // a bus id
    {
        const std::string bytes(reinterpret_cast<const char*>(data), size);
        const std::string text = bytes.c_str();  // the bus id ends at its first zero byte
        if (usbip_busid_is_valid(bytes.c_str(), bytes.size() + 1))
            FUZZ_CHECK(text.size() < SYSFS_BUS_ID_SIZE && text.find('/') == std::string::npos &&
                       text.find('.') != 0);
        break;
    }
    }
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
    return 0;
}
