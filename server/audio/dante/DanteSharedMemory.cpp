/*
 * Opens, maps and releases one existing shared-memory segment. connect fills the Impl step by step
 * and undoes a partial attempt through disconnect, so a failed call leaves the object ready for
 * another try.
 */
#include "DanteSharedMemory.h"

#include "DanteSystem.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace Dante
{
struct SharedMemory::Impl
{
    std::string name;
    int fd = -1;
    size_t length = 0;
    void* address = nullptr;
};

SharedMemory::SharedMemory() : m_Impl(std::make_unique<Impl>()) {}

SharedMemory::~SharedMemory()
{
    disconnect();
}

int SharedMemory::connect(const std::string& name, bool)
{
    if (name.empty() || name.size() > MAX_NAME_LENGTH)
        return EINVAL;
    if (m_Impl->address != nullptr || m_Impl->fd >= 0)
        return EALREADY;
    const int fd = shm_open(posixName(name).c_str(), O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    // Stored before the checks below, so that disconnect closes the descriptor on each failing
    // path.
    m_Impl->fd = fd;
    m_Impl->name = name;
    struct stat info = {};
    if (fstat(fd, &info) != 0)
    {
        // Saved first, because the calls inside disconnect may overwrite errno.
        const int error = errno;
        disconnect();
        return error;
    }
    // A segment that exists but has no size yet cannot be mapped; EAGAIN tells the caller to try
    // later.
    if (info.st_size <= 0)
    {
        disconnect();
        return EAGAIN;
    }
    void* address = mmap(nullptr, size_t(info.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED)
    {
        const int error = errno;
        disconnect();
        return error;
    }
    m_Impl->address = address;
    m_Impl->length = size_t(info.st_size);
    return 0;
}

void SharedMemory::disconnect()
{
    // Each resource is tested on its own, so this works after a half-finished connect and when
    // called twice, as an explicit call followed by the destructor does.
    if (m_Impl->address != nullptr)
        munmap(m_Impl->address, m_Impl->length);
    if (m_Impl->fd >= 0)
        close(m_Impl->fd);
    m_Impl->address = nullptr;
    m_Impl->length = 0;
    m_Impl->fd = -1;
    m_Impl->name.clear();
}

void* SharedMemory::get() const
{
    return m_Impl->address;
}

size_t SharedMemory::size() const
{
    return m_Impl->length;
}

std::string SharedMemory::errorText(int code)
{
    if (code == 0)
        return "";
    char buffer[256] = {};
    // The GNU form gives a pointer that may or may not be the buffer.
    return strerror_r(code, buffer, sizeof(buffer));
}

std::string SharedMemory::getErrorMessage(int code)
{
    std::cerr << "ERROR is " << code << std::endl;
    return errorText(code);
}
}  // namespace Dante
