#include "usbip_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Path.h"

int usbip_port = 3240;
const char* usbip_port_string = "3240";

namespace
{
constexpr int CONNECT_TIMEOUT_S = 2;
constexpr int SOCKET_TIMEOUT_S = 6;
constexpr int KEEPALIVE_IDLE_S = 2;
constexpr int KEEPALIVE_INTERVAL_S = 1;
constexpr int KEEPALIVE_COUNT = 3;

// The copy usbip_port_string points at once a port was set up.
std::string g_PortText;

int SetInt(int sockfd, int level, int name, int value)
{
    return ::setsockopt(sockfd, level, name, &value, sizeof value);
}

int SetTimeouts(int sockfd, int seconds, const char* what)
{
    timeval timeout{};
    timeout.tv_sec = seconds;
    timeout.tv_usec = 0;
    if (::setsockopt(sockfd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) < 0)
    {
        usbip_dbg("%s timeout failed. setsockopt: SO_RCVTIMEO", what);
        return -1;
    }
    if (::setsockopt(sockfd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) < 0)
    {
        usbip_dbg("%s timeout failed. setsockopt: SO_SNDTIMEO", what);
        return -1;
    }
    return 0;
}

int SetBlocking(int sockfd, bool blocking)
{
    const int flags = ::fcntl(sockfd, F_GETFL);
    if (flags < 0)
    {
        return -1;
    }
    return ::fcntl(sockfd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}
}  // namespace

void usbip_setup_port_number(const char* arg)
{
    usbip_dbg("parsing port arg '%s'", arg);
    char* end = nullptr;
    errno = 0;
    const unsigned long port = std::strtoul(arg, &end, 10);
    if (end == arg || arg[0] == '-' || arg[0] == '+' || arg[0] == ' ')
    {
        usbip_err("port: could not parse '%s' as a decimal integer", arg);
        return;
    }
    if (*end != '\0')
    {
        usbip_err("port: garbage at end of '%s'", arg);
        return;
    }
    if (errno == ERANGE || port > UINT16_MAX)
    {
        usbip_err("port: %s too high (max=%d)", arg, UINT16_MAX);
        return;
    }
    g_PortText = arg;
    usbip_port = static_cast<int>(port);
    usbip_port_string = g_PortText.c_str();
    usbip_info("using port %d (\"%s\")", usbip_port, usbip_port_string);
}

uint32_t usbip_net_pack_uint32_t(int, uint32_t num) { return htonl(num); }

uint16_t usbip_net_pack_uint16_t(int, uint16_t num) { return htons(num); }

void usbip_net_pack_usb_device(int pack, usbip_usb_device* udev)
{
    udev->busnum = usbip_net_pack_uint32_t(pack, udev->busnum);
    udev->devnum = usbip_net_pack_uint32_t(pack, udev->devnum);
    udev->speed = usbip_net_pack_uint32_t(pack, udev->speed);
    udev->idVendor = usbip_net_pack_uint16_t(pack, udev->idVendor);
    udev->idProduct = usbip_net_pack_uint16_t(pack, udev->idProduct);
    udev->bcdDevice = usbip_net_pack_uint16_t(pack, udev->bcdDevice);
}

void usbip_net_pack_usb_interface(int, usbip_usb_interface*) {}

ssize_t usbip_net_recv(int sockfd, void* buff, size_t bufflen)
{
    auto* bytes = static_cast<char*>(buff);
    size_t total = 0;
    while (total < bufflen)
    {
        const ssize_t n = ::recv(sockfd, bytes + total, bufflen - total, MSG_WAITALL);
        if (n <= 0)
        {
            return -1;
        }
        total += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(total);
}

ssize_t usbip_net_send(int sockfd, const void* buff, size_t bufflen)
{
    const auto* bytes = static_cast<const char*>(buff);
    size_t total = 0;
    while (total < bufflen)
    {
        // A peer that went away fails the send instead of ending the process.
        const ssize_t n = ::send(sockfd, bytes + total, bufflen - total, MSG_NOSIGNAL);
        if (n <= 0)
        {
            return -1;
        }
        total += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(total);
}

int usbip_net_send_op_common(int sockfd, uint32_t code, uint32_t status)
{
    op_common header{};
    header.version = htons(USBIP_VERSION);
    header.code = htons(static_cast<uint16_t>(code));
    header.status = htonl(status);
    const ssize_t rc = usbip_net_send(sockfd, &header, sizeof header);
    if (rc < 0)
    {
        usbip_dbg("usbip_net_send failed: %zd", rc);
        return -1;
    }
    return 0;
}

int usbip_net_recv_op_common(int sockfd, uint16_t* code, int* status)
{
    op_common header{};
    const ssize_t rc = usbip_net_recv(sockfd, &header, sizeof header);
    if (rc < 0)
    {
        usbip_dbg("usbip_net_recv failed: %zd", rc);
        return -1;
    }
    header.version = ntohs(header.version);
    header.code = ntohs(header.code);
    header.status = ntohl(header.status);
    if (header.version != USBIP_VERSION)
    {
        usbip_err("USBIP Kernel and tool version mismatch: %d %d:", header.version, USBIP_VERSION);
        return -1;
    }
    if (*code != OP_UNSPEC && header.code != *code)
    {
        usbip_dbg("unexpected pdu %#0x for %#0x", header.code, *code);
        *status = ST_ERROR;
        return -1;
    }
    *status = static_cast<int>(header.status);
    if (header.status != ST_OK)
    {
        usbip_dbg("request failed at peer: %d", *status);
        return -1;
    }
    *code = header.code;
    return 0;
}

int usbip_net_set_reuseaddr(int sockfd)
{
    const int ret = SetInt(sockfd, SOL_SOCKET, SO_REUSEADDR, 1);
    if (ret < 0)
    {
        usbip_dbg("setsockopt: SO_REUSEADDR");
    }
    return ret;
}

int usbip_net_set_nodelay(int sockfd)
{
    const int ret = SetInt(sockfd, IPPROTO_TCP, TCP_NODELAY, 1);
    if (ret < 0)
    {
        usbip_dbg("setsockopt: TCP_NODELAY");
    }
    return ret;
}

int usbip_net_set_keepalive(int sockfd)
{
    const struct
    {
        int level;
        int name;
        int value;
        const char* text;
    } OPTIONS[] = {
        {SOL_SOCKET, SO_KEEPALIVE, 1, "setsockopt: SO_KEEPALIVE"},
        {IPPROTO_TCP, TCP_KEEPIDLE, KEEPALIVE_IDLE_S, "setsockopt: TCP_KEEPIDLE"},
        {IPPROTO_TCP, TCP_KEEPINTVL, KEEPALIVE_INTERVAL_S, "setsockopt: TCP_KEEPINTVL"},
        {IPPROTO_TCP, TCP_KEEPCNT, KEEPALIVE_COUNT, "setsockopt: TCP_KEEPCNT"},
    };
    for (const auto& option : OPTIONS)
    {
        const int ret = SetInt(sockfd, option.level, option.name, option.value);
        if (ret < 0)
        {
            usbip_dbg("%s", option.text);
            return ret;
        }
    }
    return 0;
}

int usbip_net_set_v6only(int sockfd)
{
    const int ret = SetInt(sockfd, IPPROTO_IPV6, IPV6_V6ONLY, 1);
    if (ret < 0)
    {
        usbip_dbg("setsockopt: IPV6_V6ONLY");
    }
    return ret;
}

int usbip_net_enable_sockopt_timeout(int sockfd) { return SetTimeouts(sockfd, SOCKET_TIMEOUT_S, "enable"); }

int usbip_net_disable_sockopt_timeout(int sockfd) { return SetTimeouts(sockfd, 0, "disable"); }

int usbip_net_bind_network_interface(int sockfd, const char* ifname)
{
    if (ifname == nullptr || !QW::Path::IsBoardRoot())
    {
        return 0;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, ifname, sizeof request.ifr_name - 1);
    return ::setsockopt(sockfd, SOL_SOCKET, SO_BINDTODEVICE, &request, sizeof request);
}

int connect_timeout(int sockfd, const struct sockaddr* addr, socklen_t addrlen, int seconds)
{
    if (SetBlocking(sockfd, false) < 0)
    {
        return -1;
    }
    if (::connect(sockfd, addr, addrlen) < 0)
    {
        if (errno != EINPROGRESS && errno != EAGAIN)
        {
            return -1;
        }
        // poll rather than select: any descriptor number may come here.
        pollfd ready{sockfd, POLLOUT, 0};
        int rc;
        do
        {
            rc = ::poll(&ready, 1, seconds * 1000);
        } while (rc < 0 && errno == EINTR);
        if (rc <= 0)
        {
            return -1;
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(sockfd, SOL_SOCKET, SO_ERROR, &error, &length) < 0 || error != 0)
        {
            return -1;
        }
    }
    return SetBlocking(sockfd, true) < 0 ? -1 : 0;
}

int usbip_net_tcp_connect(const char* hostname, const char* service, const char* ifname)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const int ret = ::getaddrinfo(hostname, service, &hints, &result);
    if (ret != 0)
    {
        usbip_dbg("getaddrinfo: %s service %s: %s", hostname, service, ::gai_strerror(ret));
        return ret < 0 ? ret : -ret;
    }
    int sockfd = -1;
    for (addrinfo* address = result; address != nullptr; address = address->ai_next)
    {
        sockfd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (sockfd < 0)
        {
            continue;
        }
        usbip_net_set_nodelay(sockfd);
        usbip_net_set_keepalive(sockfd);
        if (usbip_net_bind_network_interface(sockfd, ifname) < 0)
        {
            usbip_dbg("setsockopt: SO_BINDTODEVICE");
        }
        if (connect_timeout(sockfd, address->ai_addr, address->ai_addrlen, CONNECT_TIMEOUT_S) == 0)
        {
            break;
        }
        ::close(sockfd);
        sockfd = -1;
    }
    ::freeaddrinfo(result);
    return sockfd < 0 ? -EAGAIN : sockfd;
}

const char* usbip_printable(const char* text, size_t size, char* out, size_t out_size)
{
    if (out_size == 0)
    {
        return out;
    }
    size_t i = 0;
    for (; i < size && i + 1 < out_size && text[i] != '\0'; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out[i] = c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
    }
    out[i] = '\0';
    return out;
}
