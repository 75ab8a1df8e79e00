#include "fd_wait.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

#include "CWakeEvent.h"

namespace fd_wait
{
namespace
{
Result Wait(int fd, int64_t timeoutMs, int wakeFd)
{
    using Steady = std::chrono::steady_clock;
    const Steady::time_point end = Steady::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;)
    {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int waitMs = -1;
        if (timeoutMs >= 0)
        {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Steady::now()).count();
            waitMs = left <= 0 ? 0 : static_cast<int>(left > INT32_MAX ? INT32_MAX : left);
        }
        const int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, waitMs);
        if (ready < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return FAILURE;
        }
        if (fds[0].revents & POLLNVAL)
        {
            errno = EBADF;
            return FAILURE;
        }
        if (fds[0].revents != 0)
        {
            return SUCCESS;
        }
        // A wake, or the time is up (poll's time-out may come a little early: look again).
        if (ready > 0 || waitMs == 0 || (timeoutMs >= 0 && Steady::now() >= end))
        {
            return TIMEOUT;
        }
    }
}
}  // namespace

Result waitFor(const FileDescriptor& fileDescriptor, uint32_t timeoutSeconds)
{
    return Wait(fileDescriptor.get(), static_cast<int64_t>(timeoutSeconds) * 1000, -1);
}

Result waitFor(const FileDescriptor& fileDescriptor, int64_t timeoutMs, const QW::CWakeEvent& wake)
{
    return Wait(fileDescriptor.get(), timeoutMs, wake.Fd());
}
}  // namespace fd_wait
