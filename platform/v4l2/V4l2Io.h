#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>

// The system calls through which the unit drives V4L2 nodes and the UVC gadget's output node:
// open, close, ioctl, mmap, munmap and poll. They go to the system unless a test or a benchmark has
// installed a backend of its own (a model of the nodes, FakeV4l2). Paths are real paths.
namespace V4l2Io
{
class IBackend
{
public:
    virtual ~IBackend() = default;
    virtual int Open(const char* path, int flags) = 0;
    virtual int Close(int fd) = 0;
    // -1 with errno set on failure, as ioctl.
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
    // MAP_FAILED with errno set on failure, as mmap.
    virtual void* Mmap(size_t length, int prot, int flags, int fd, off_t offset) = 0;
    virtual int Munmap(void* address, size_t length) = 0;
    virtual int Poll(pollfd* fds, nfds_t count, int timeoutMs) = 0;
};

// Installs a backend (null: the system again). Install it while no node is open.
void SetBackend(IBackend* backend);

int Open(const char* path, int flags);
int Close(int fd);
int Ioctl(int fd, unsigned long request, void* arg);
void* Mmap(size_t length, int prot, int flags, int fd, off_t offset);
int Munmap(void* address, size_t length);
int Poll(pollfd* fds, nfds_t count, int timeoutMs);
}  // namespace V4l2Io
