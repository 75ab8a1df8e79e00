#include "SocketOps.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CWakeEvent.h"
#include "FileDescriptor.h"
#include "fd_wait.h"

namespace SocketOps
{
namespace
{
constexpr size_t kReceiveBufferSize = 4096;
constexpr int64_t kReceiveWaitMs = 1000;
}  // namespace

std::string errorText(int error)
{
    char buffer[256];
    // The GNU form returns the text, which may or may not be the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

pipe_ret_t sendAll(int fd, const char* msg, size_t size)
{
    size_t sent = 0;
    while (sent < size)
    {
        const ssize_t n = ::send(fd, msg + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            if (sent == 0)
            {
                return pipe_ret_t::failure(errorText(errno));
            }
            break;
        }
        sent += static_cast<size_t>(n);
    }
    if (sent < size)
    {
        char text[96];
        std::snprintf(text, sizeof text, "Only %lu bytes out of %lu was sent to client",
                      static_cast<unsigned long>(sent), static_cast<unsigned long>(size));
        return pipe_ret_t::failure(text);
    }
    return pipe_ret_t::success();
}

pipe_ret_t setKeepAlive(int fd, int idleSeconds, int intervalSeconds, int probeCount)
{
    const int on = 1;
    const struct
    {
        int level;
        int name;
        const int* value;
    } options[] = {
        {SOL_SOCKET, SO_KEEPALIVE, &on},
        {IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds},
        {IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds},
        {IPPROTO_TCP, TCP_KEEPCNT, &probeCount},
    };
    for (const auto& option : options)
    {
        if (::setsockopt(fd, option.level, option.name, option.value, sizeof(int)) != 0)
        {
            return pipe_ret_t::failure(errorText(errno));
        }
    }
    return pipe_ret_t::success();
}

bool receiveUntilEnd(int fd, const QW::CWakeEvent& wake, std::atomic<bool>& connected, const char* closedText,
                     const std::function<void(const char* data, size_t size)>& onChunk, std::string& reason)
{
    FileDescriptor socket;
    socket.set(fd);
    char buffer[kReceiveBufferSize];
    while (connected)
    {
        const fd_wait::Result waited = fd_wait::waitFor(socket, kReceiveWaitMs, wake);
        if (waited == fd_wait::TIMEOUT)
        {
            continue;
        }
        if (waited == fd_wait::FAILURE)
        {
            reason = errorText(errno);
            break;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0)
        {
            onChunk(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n == 0)
        {
            reason = closedText;
            break;
        }
        if (errno == EINTR || errno == EAGAIN)
        {
            continue;
        }
        reason = errorText(errno);
        break;
    }
    // Only the side that ends the connected state reports it.
    return connected.exchange(false);
}

void stopReceiving(std::atomic<bool>& connected, const QW::CWakeEvent& wake,
                   std::unique_ptr<std::thread>& thread)
{
    connected = false;
    wake.Signal();
    if (thread)
    {
        thread->join();
        thread.reset();
    }
}
}  // namespace SocketOps
