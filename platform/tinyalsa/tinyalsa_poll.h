#pragma once

// Internal to our tinyalsa stand-in: a wait on the poll descriptors alsa-lib gives for a stream or
// a control handle.

#include <poll.h>

#include <cerrno>
#include <vector>

namespace tinyalsa_detail
{
// 1 with the events alsa-lib makes of what poll saw, 0 at the time-out, or a negative error.
template <typename Handle, typename Count, typename Descriptors, typename Revents>
int PollHandle(Handle* handle, int timeout, Count count, Descriptors descriptors, Revents revents,
               unsigned short& events)
{
    const int number = count(handle);
    if (number <= 0)
        return -EIO;
    std::vector<pollfd> polled(static_cast<size_t>(number));
    if (descriptors(handle, polled.data(), static_cast<unsigned int>(number)) < 0)
        return -EIO;
    int result = 0;
    do
        result = ::poll(polled.data(), polled.size(), timeout);
    while (result < 0 && errno == EINTR);
    if (result < 0)
        return -errno;
    if (result == 0)
        return 0;
    if (revents(handle, polled.data(), static_cast<unsigned int>(number), &events) < 0)
        return -EIO;
    return 1;
}
}  // namespace tinyalsa_detail
