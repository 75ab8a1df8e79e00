#pragma once

// A TCP (or, given SOCK_DGRAM, UDP) port that nobody uses now, kept for this test program until it
// ends, so a server the test starts can bind it later without a race against the tests running
// beside it. It is even, and the odd one above it (a stream's RTCP port) is free and kept too:
// - both lie below the system's ephemeral range, so the kernel never hands it to a connect or to a
//   bind to port 0 of another program (a port that bind(0) chose and the test let go could be);
// - a lock file for the pair under /tmp, held for the rest of the program's life, keeps every other
//   test program that asks here from choosing it too.
// A program outside the tests may still take it first; 0 when no port is left.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

namespace TestSupport
{
namespace FreePortDetail
{
// The first port of the system's ephemeral range.
inline uint32_t EphemeralStart()
{
    uint32_t first = 0;
    uint32_t last = 0;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    return range >> first >> last && first > 1024 ? first : 32768;
}

// Whether a server could bind the port on every address now.
inline bool Bindable(uint16_t port, int type)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}
}  // namespace FreePortDetail

inline uint16_t FreePort(int type = SOCK_STREAM)
{
    constexpr uint32_t FIRST = 20000;
    static const char* const folder = "/tmp/korvalen-test-ports";
    static std::mutex mutex;
    static uint32_t next = FIRST;
    std::lock_guard<std::mutex> hold(mutex);
    ::mkdir(folder, 0777);
    const uint32_t end = FreePortDetail::EphemeralStart();
    for (; next + 1 < end; next += 2)
    {
        const std::string lock = std::string(folder) + "/" + std::to_string(next);
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            continue;
        // Each open is a lock of its own, so a port is never handed out twice in one program either.
        const uint16_t port = static_cast<uint16_t>(next);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !FreePortDetail::Bindable(port, type) ||
            !FreePortDetail::Bindable(static_cast<uint16_t>(port + 1), type))
        {
            ::close(fd);
            continue;
        }
        // The descriptor stays open: the lock lasts as long as the program.
        next += 2;
        return port;
    }
    return 0;
}
}  // namespace TestSupport
