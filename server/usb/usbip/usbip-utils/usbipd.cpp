#include "usbipd.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "usbip_host_driver.h"
#include "usbip_network.h"

namespace
{
constexpr int LISTEN_BACKLOG = 4096;
constexpr int NOT_SUPPORTED = -EOPNOTSUPP;

usbip_host_driver* driver = nullptr;

void format_listen_address(const sockaddr* addr, socklen_t length, char* text, size_t size)
{
    char host[NI_MAXHOST];
    char port[NI_MAXSERV];
    const int rc = ::getnameinfo(addr, length, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
    if (rc != 0)
    {
        usbip_err("getnameinfo: %s", ::gai_strerror(rc));
        std::snprintf(text, size, "?");
        return;
    }
    std::snprintf(text, size, "%s:%s", host, port);
}

int recv_request_import(int sockfd, char* busid, size_t size)
{
    op_import_request request{};
    if (usbip_net_recv(sockfd, &request, sizeof request) < 0)
    {
        usbip_err("usbip_net_recv failed: import request");
        return -1;
    }
    // The field need not end in a zero byte: then all 32 bytes are the bus id, which no device has.
    // The caller gets it, as the messages show it, in its printable form.
    const size_t length = ::strnlen(request.busid, SYSFS_BUS_ID_SIZE);
    char shown[SYSFS_BUS_ID_SIZE + 1];
    usbip_printable(request.busid, length, shown, sizeof shown);
    if (size > 0)
    {
        std::snprintf(busid, size, "%s", shown);
    }

    usbip_exported_device* found = nullptr;
    if (usbip_busid_is_valid(request.busid, SYSFS_BUS_ID_SIZE))
    {
        for (auto& edev : driver->edev_list)
        {
            if (std::strncmp(request.busid, edev.udev.busid, SYSFS_BUS_ID_SIZE) == 0)
            {
                found = &edev;
                break;
            }
        }
    }
    int status = ST_OK;
    if (found != nullptr)
    {
        usbip_info("found requested device: %s", shown);
        usbip_net_set_nodelay(sockfd);
        if (usbip_export_device(found, sockfd) < 0)
        {
            status = ST_NA;
        }
    }
    else
    {
        usbip_info("requested device not found: %s", shown);
        status = ST_NODEV;
    }

    if (usbip_net_send_op_common(sockfd, OP_REP_IMPORT, static_cast<uint32_t>(status)) < 0)
    {
        usbip_err("usbip_net_send_op_common failed: %#0x", OP_REP_IMPORT);
        return -1;
    }
    if (status != ST_OK)
    {
        usbip_info("import request busid %s: failed", shown);
        return -1;
    }
    usbip_usb_device record = found->udev;
    usbip_net_pack_usb_device(1, &record);
    if (usbip_net_send(sockfd, &record, sizeof record) < 0)
    {
        usbip_err("usbip_net_send failed: devinfo");
        return -1;
    }
    usbip_info("import request busid %s: complete", shown);
    return 0;
}
}  // namespace

int usbipd_init(void)
{
    driver = &host_driver;
    if (driver->ops.open == nullptr)
    {
        return NOT_SUPPORTED;
    }
    return driver->ops.open(driver);
}

void usbipd_uninit(void)
{
    if (driver != nullptr && driver->ops.close != nullptr)
    {
        driver->ops.close(driver);
    }
}

int usbipd_listen(void)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* result = nullptr;
    const int rc = ::getaddrinfo(nullptr, usbip_port_string, &hints, &result);
    if (rc != 0)
    {
        usbip_err("failed to get a network address %s: %s", usbip_port_string, ::gai_strerror(rc));
        return -1;
    }
    char address[NI_MAXHOST + NI_MAXSERV + 1];
    format_listen_address(result->ai_addr, result->ai_addrlen, address, sizeof address);
    usbip_dbg("opening %s", address);
    int sockfd = ::socket(result->ai_family, result->ai_socktype | SOCK_CLOEXEC, result->ai_protocol);
    if (sockfd < 0)
    {
        usbip_err("socket: %s: %d (%s)", address, errno, std::strerror(errno));
    }
    else
    {
        usbip_net_set_reuseaddr(sockfd);
        usbip_net_set_nodelay(sockfd);
        if (::bind(sockfd, result->ai_addr, result->ai_addrlen) < 0)
        {
            usbip_err("bind: %s: %d (%s)", address, errno, std::strerror(errno));
            ::close(sockfd);
            sockfd = -1;
        }
        else if (::listen(sockfd, LISTEN_BACKLOG) < 0)
        {
            usbip_err("listen: %s: %d (%s)", address, errno, std::strerror(errno));
            ::close(sockfd);
            sockfd = -1;
        }
        else
        {
            usbip_info("listening on %s", address);
        }
    }
    ::freeaddrinfo(result);
    return sockfd;
}

int usbipd_accept(int listenfd)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int sockfd = ::accept4(listenfd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (sockfd < 0)
    {
        usbip_err("failed to accept connection");
        return -1;
    }
    usbip_net_set_keepalive(sockfd);
    usbip_net_enable_sockopt_timeout(sockfd);
    char host[NI_MAXHOST];
    char port[NI_MAXSERV];
    const int rc = ::getnameinfo(reinterpret_cast<sockaddr*>(&peer), length, host, sizeof host, port, sizeof port,
                                 NI_NUMERICHOST | NI_NUMERICSERV);
    if (rc != 0)
    {
        usbip_err("getnameinfo: %s", ::gai_strerror(rc));
    }
    else
    {
        usbip_info("connection from %s:%s", host, port);
    }
    return sockfd;
}

int usbipd_recv_attaching(int sockfd, char* busid, size_t size)
{
    if (driver == nullptr)
    {
        usbip_err("usbipd is not initialised");
        return -1;
    }
    uint16_t code = OP_UNSPEC;
    int status = ST_OK;
    if (usbip_net_recv_op_common(sockfd, &code, &status) < 0)
    {
        usbip_dbg("could not receive opcode: %#0x", code);
        return -1;
    }
    const int refreshed =
        driver->ops.refresh_device_list != nullptr ? driver->ops.refresh_device_list(driver) : NOT_SUPPORTED;
    if (refreshed < 0)
    {
        usbip_dbg("could not refresh device list: %d", refreshed);
        return -1;
    }
    usbip_info("received request: %#0x(%d)", code, sockfd);
    int ret = -1;
    switch (code)
    {
    case OP_REQ_IMPORT:
        ret = recv_request_import(sockfd, busid, size);
        break;
    default:
        usbip_err("received an unknown opcode: %#0x", code);
        break;
    }
    if (ret == 0)
    {
        usbip_info("request %#0x(%d): complete", code, sockfd);
    }
    else
    {
        usbip_info("request %#0x(%d): failed", code, sockfd);
    }
    return ret;
}
