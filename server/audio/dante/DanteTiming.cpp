/*
 * Opens the named semaphore described in shared memory and waits on it, or falls back to polling
 * when there is none. open checks the name's bounds before using it, and wait chooses its way by
 * the kind that open stored.
 */
#include "DanteTiming.h"

#include "DanteSharedMemory.h"
#include "DanteSystem.h"

#include <fcntl.h>
#include <semaphore.h>
#include <time.h>

#include <cerrno>
#include <cstring>

namespace Dante
{
struct Timing::Impl
{
    uint32_t kind = 0;
    sem_t* semaphore = SEM_FAILED;
};

Timing::Timing() : m_Impl(std::make_unique<Impl>()) {}

Timing::~Timing()
{
    close();
}

int Timing::open(const timing_object_subheader* subheader, bool, size_t available)
{
    // Opening again first releases the earlier semaphore.
    close();
    if (subheader == nullptr)
        return 0;
    if (available < TIMING_SUBHEADER_FIXED)
        return EINVAL;
    const uint32_t kind = load(subheader->kind);
    // An unknown kind is no error: m_Impl->kind stays 0 and wait sleeps instead.
    if (kind != TIMING_KIND_SEMAPHORE)
        return 0;
    const size_t room = available - TIMING_SUBHEADER_FIXED;
    const size_t length = strnlen(subheader->semaphore_name, room);
    // No NUL within the room: with 12 bytes available the room is 4, so "abc" passes and "abcd"
    // gives EINVAL.
    if (length == room)
        return EINVAL;
    const std::string name(subheader->semaphore_name, length);
    sem_t* semaphore = sem_open(posixName(name).c_str(), 0);
    if (semaphore == SEM_FAILED)
        return errno;
    m_Impl->kind = kind;
    m_Impl->semaphore = semaphore;
    return 0;
}

void Timing::close()
{
    if (m_Impl->semaphore != SEM_FAILED)
        sem_close(m_Impl->semaphore);
    m_Impl->semaphore = SEM_FAILED;
    m_Impl->kind = 0;
}

int Timing::wait()
{
    if (m_Impl->kind != TIMING_KIND_SEMAPHORE || m_Impl->semaphore == SEM_FAILED)
    {
        sleepMs(1);
        return 0;
    }
    timespec deadline{};
    // sem_timedwait takes an absolute CLOCK_REALTIME time, so the monotonic clock would not do
    // here.
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 1;
    return sem_timedwait(m_Impl->semaphore, &deadline) == 0 ? 0 : errno;
}

std::string Timing::getErrorMessage(int code)
{
    return SharedMemory::errorText(code);
}
}  // namespace Dante
