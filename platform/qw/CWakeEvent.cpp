#include "CWakeEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace QW
{
CWakeEvent::CWakeEvent() : m_Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CWakeEvent::~CWakeEvent()
{
    if (m_Fd >= 0)
    {
        ::close(m_Fd);
    }
}

void CWakeEvent::Signal() const
{
    if (m_Fd >= 0)
    {
        const uint64_t one = 1;
        // Only fails when the counter is full, which leaves it readable all the same.
        [[maybe_unused]] const ssize_t written = ::write(m_Fd, &one, sizeof one);
    }
}

void CWakeEvent::Clear() const
{
    if (m_Fd >= 0)
    {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(m_Fd, &count, sizeof count);
    }
}
}  // namespace QW
