/*
 * Forwards each V4L2 system call through one process-wide backend pointer, which starts at the
 * real system and can be swapped by SetBackend. The free functions load that pointer anew on every
 * call, so a swap takes effect from the next call on, and a descriptor opened before it would
 * reach a backend that did not open it.
 */
#include "V4l2Io.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace V4l2Io
{
namespace
{
class CSystem : public IBackend
{
public:
    int Open(const char* path, int flags) override { return ::open(path, flags | O_CLOEXEC); }
    int Close(int fd) override { return ::close(fd); }
    // A signal can interrupt a blocking request, so EINTR is retried here and callers don't see it
    // from the system. Poll has no such loop and can return -1 with EINTR.
    int Ioctl(int fd, unsigned long request, void* arg) override
    {
        int result;
        do
            result = ::ioctl(fd, request, arg);
        while (result < 0 && errno == EINTR);
        return result;
    }
    void* Mmap(size_t length, int prot, int flags, int fd, off_t offset) override
    {
        return ::mmap(nullptr, length, prot, flags, fd, offset);
    }
    int Munmap(void* address, size_t length) override { return ::munmap(address, length); }
    int Poll(pollfd* fds, nfds_t count, int timeoutMs) override { return ::poll(fds, count, timeoutMs); }
};

CSystem g_System;
std::atomic<IBackend*> g_Backend{&g_System};
}  // namespace

void SetBackend(IBackend* backend)
{
    // Null maps to g_System, so the pointer is never null and the forwarders need no check.
    g_Backend.store(backend != nullptr ? backend : &g_System);
}

int Open(const char* path, int flags)
{
    return g_Backend.load()->Open(path, flags);
}

int Close(int fd)
{
    return g_Backend.load()->Close(fd);
}

int Ioctl(int fd, unsigned long request, void* arg)
{
    return g_Backend.load()->Ioctl(fd, request, arg);
}

void* Mmap(size_t length, int prot, int flags, int fd, off_t offset)
{
    return g_Backend.load()->Mmap(length, prot, flags, fd, offset);
}

int Munmap(void* address, size_t length)
{
    return g_Backend.load()->Munmap(address, length);
}

int Poll(pollfd* fds, nfds_t count, int timeoutMs)
{
    return g_Backend.load()->Poll(fds, count, timeoutMs);
}
}  // namespace V4l2Io
