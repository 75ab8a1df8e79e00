#include "usbip_attach.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "Path.h"
#include "usbip_network.h"
#include "vhci_driver.h"

namespace
{
// Every use of the vhci driver, from its open to its close. It lives as long as the process, so
// an attach from one thread can never meet a mutex another thread has destroyed.
pthread_mutex_t vchi_driver_mutex = PTHREAD_MUTEX_INITIALIZER;

class CVhciLock
{
public:
    CVhciLock() { pthread_mutex_lock(&vchi_driver_mutex); }
    ~CVhciLock() { pthread_mutex_unlock(&vchi_driver_mutex); }
    CVhciLock(const CVhciLock&) = delete;
    CVhciLock& operator=(const CVhciLock&) = delete;
};

std::string RecordPath(int port) { return std::string(VHCI_STATE_PATH) + "/port" + std::to_string(port); }

int write_port_record(const char* host, const char* port, const char* busid, int rhport, int sockfd)
{
    char line[100];
    const int length = std::snprintf(line, sizeof line, "%s %s %s %d\n", host, port, busid, sockfd);
    if (length < 0 || static_cast<size_t>(length) >= sizeof line)
    {
        usbip_err("port record of %s too long", busid);
        return -1;
    }
    const std::string folder = QW::Path::Resolve(VHCI_STATE_PATH);
    if (::mkdir(folder.c_str(), 0700) < 0 && errno != EEXIST)
    {
        usbip_err("mkdir %s: %s", VHCI_STATE_PATH, std::strerror(errno));
        return -1;
    }
    struct stat info{};
    if (::lstat(folder.c_str(), &info) < 0 || !S_ISDIR(info.st_mode))
    {
        usbip_err("vhci_hcd state path %s is not a directory", VHCI_STATE_PATH);
        return -1;
    }
    const std::string path = QW::Path::Resolve(RecordPath(rhport));
    // Only this user reads the record: it names the peer and the socket.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        usbip_err("open %s: %s", RecordPath(rhport).c_str(), std::strerror(errno));
        return -1;
    }
    const bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, line, static_cast<size_t>(length)) == length;
    const int error = errno;
    if (::close(fd) < 0 || !ok)
    {
        usbip_err("write %s: %s", RecordPath(rhport).c_str(), std::strerror(ok ? errno : error));
        ::unlink(path.c_str());
        return -1;
    }
    return 0;
}

void remove_port_record(int port)
{
    ::unlink(QW::Path::Resolve(RecordPath(port)).c_str());
    // Succeeds only once no other record is left.
    ::rmdir(QW::Path::Resolve(VHCI_STATE_PATH).c_str());
}

// Attaches the socket to a free port of the record's speed; the port, or -1.
int import_into_vhci(int sockfd, const usbip_usb_device& udev)
{
    CVhciLock lock;
    if (usbip_vhci_driver_open() < 0)
    {
        usbip_err("open vhci_driver");
        return -1;
    }
    int port = -1;
    for (;;)
    {
        port = usbip_vhci_get_free_port(udev.speed);
        if (port < 0)
        {
            usbip_err("no free port");
            break;
        }
        usbip_dbg("got free port %d", port);
        if (usbip_vhci_attach_device(static_cast<uint8_t>(port), sockfd, static_cast<uint8_t>(udev.busnum),
                                     static_cast<uint8_t>(udev.devnum), udev.speed) == 0)
        {
            break;
        }
        if (errno != EBUSY)
        {
            usbip_err("import device");
            port = -1;
            break;
        }
        // Taken meanwhile by another importer: try the next free one.
        for (auto& idev : vhci_driver->idev)
        {
            if (idev.port == port)
                idev.status = VDEV_ST_USED;
        }
    }
    usbip_vhci_driver_close();
    return port;
}

void detach_port(int port)
{
    CVhciLock lock;
    if (usbip_vhci_driver_open() < 0)
    {
        usbip_err("open vhci_driver");
        return;
    }
    if (usbip_vhci_detach_device(static_cast<uint8_t>(port)) < 0)
    {
        usbip_err("Port %d detach request failed!\n", port);
    }
    usbip_vhci_driver_close();
}

// The port that holds the device of the local bus id; -1 when none.
const usbip_imported_device* find_port(const char* local_busid)
{
    for (const auto& idev : vhci_driver->idev)
    {
        if (std::strncmp(idev.udev.busid, local_busid, SYSFS_BUS_ID_SIZE) == 0 && idev.udev.busid[0] != '\0')
        {
            return &idev;
        }
    }
    return nullptr;
}
}  // namespace

int usbip_init(void) { return 0; }

void usbip_uninit(void) {}

int usbip_query_import(int sockfd, const char* busid, usbip_usb_device* udev, int* status)
{
    *status = ST_ERROR;
    if (usbip_net_enable_sockopt_timeout(sockfd) < 0)
    {
        usbip_err("enable socket timeout failed");
        return -1;
    }
    if (usbip_net_send_op_common(sockfd, OP_REQ_IMPORT, 0) < 0)
    {
        usbip_err("send op_common");
        return -1;
    }
    op_import_request request{};
    std::strncpy(request.busid, busid, SYSFS_BUS_ID_SIZE - 1);
    if (usbip_net_send(sockfd, &request, sizeof request) < 0)
    {
        usbip_err("send op_import_request");
        return -1;
    }
    uint16_t code = OP_REP_IMPORT;
    if (usbip_net_recv_op_common(sockfd, &code, status) < 0)
    {
        usbip_err("Attach Request for %s failed - %s\n", busid, usbip_op_common_status_string(*status));
        return -1;
    }
    op_import_reply reply{};
    if (usbip_net_recv(sockfd, &reply, sizeof reply) < 0)
    {
        usbip_err("recv op_import_reply");
        *status = ST_ERROR;
        return -1;
    }
    usbip_net_pack_usb_device(0, &reply.udev);
    if (std::strncmp(reply.udev.busid, busid, SYSFS_BUS_ID_SIZE) != 0)
    {
        char shown[SYSFS_BUS_ID_SIZE + 1];
        usbip_err("recv different busid %s", usbip_printable(reply.udev.busid, SYSFS_BUS_ID_SIZE, shown, sizeof shown));
        *status = ST_ERROR;
        return -1;
    }
    *udev = reply.udev;
    return 0;
}

int usbip_attach_device(const char* host, const char* busid, const char* ifname)
{
    const int sockfd = usbip_net_tcp_connect(host, usbip_port_string, ifname);
    if (sockfd < 0)
    {
        usbip_err("tcp connect");
        return -1;
    }
    usbip_usb_device udev{};
    int status = ST_OK;
    const int port = usbip_query_import(sockfd, busid, &udev, &status) < 0 ? -1 : import_into_vhci(sockfd, udev);
    if (port < 0)
    {
        usbip_err("query import device");
        ::close(sockfd);
        return -1;
    }
    if (write_port_record(host, usbip_port_string, busid, port, sockfd) < 0)
    {
        usbip_err("record connection");
        // No port may stay attached that no record names: detach before the socket goes.
        detach_port(port);
        ::close(sockfd);
        return -1;
    }
    return sockfd;
}

int usbip_detach_device(const char* local_busid)
{
    CVhciLock lock;
    if (usbip_vhci_driver_open() < 0)
    {
        usbip_err("open vhci_driver");
        return -1;
    }
    int ret = 0;
    const usbip_imported_device* idev = find_port(local_busid);
    if (idev == nullptr)
    {
        usbip_err("Invalid busid %s", local_busid);
    }
    else if (idev->status == VDEV_ST_NULL)
    {
        usbip_info("Port %d is already detached!\n", idev->port);
    }
    else
    {
        const int port = idev->port;
        remove_port_record(port);
        if (usbip_vhci_detach_device(static_cast<uint8_t>(port)) < 0)
        {
            usbip_err("Port %d detach request failed!\n", port);
            ret = -1;
        }
        else
        {
            usbip_info("Port %d is now detached!\n", port);
        }
    }
    usbip_vhci_driver_close();
    return ret;
}

int usbip_get_remote_info(const char* local_busid, char* host, size_t host_size, char* busid, size_t busid_size,
                          int* sockfd)
{
    CVhciLock lock;
    if (usbip_vhci_driver_open() < 0)
    {
        usbip_err("open vhci_driver");
        return -1;
    }
    const usbip_imported_device* idev = find_port(local_busid);
    const int ret =
        idev == nullptr ? -1 : usbip_vhci_get_remote_info(idev->port, host, host_size, busid, busid_size, sockfd);
    usbip_vhci_driver_close();
    return ret;
}
