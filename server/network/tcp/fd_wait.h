#pragma once

#include <cstdint>

#include "FileDescriptor.h"

namespace QW
{
class CWakeEvent;
}

namespace fd_wait
{
enum Result
{
    FAILURE = 0,  // the wait itself failed (errno tells why)
    TIMEOUT = 1,
    SUCCESS = 2,  // readable (or ended: a receive then reports how)
};

// One wait for readability of the descriptor, of the given number of whole seconds (0 looks and
// returns at once). poll is used, so any descriptor number works.
Result waitFor(const FileDescriptor& fileDescriptor, uint32_t timeoutSeconds);

// The same wait in milliseconds (kForever: no limit), which also ends, as a time-out, as soon as
// wake is signalled: the library's blocked receive and accept loops are woken this way.
constexpr int64_t kForever = -1;
Result waitFor(const FileDescriptor& fileDescriptor, int64_t timeoutMs, const QW::CWakeEvent& wake);
}  // namespace fd_wait
