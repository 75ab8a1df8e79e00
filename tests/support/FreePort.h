#pragma once

// A TCP (or, given SOCK_DGRAM, UDP) port on loopback that nobody uses now (another program may
// still take it first).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace TestSupport
{
inline uint16_t FreePort(int type = SOCK_STREAM)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}
}  // namespace TestSupport
