#include "InterruptHandler.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "Path.h"

InterruptHandler::InterruptHandler(const std::string& path)
    : m_Path(path), m_Log(log4cpp::Category::getInstance("kvz.interrupthandler"))
{
    Init();
}

InterruptHandler::~InterruptHandler() { CloseAll(); }

void InterruptHandler::CloseAll()
{
    if (m_IrqFd != -1)
        ::close(m_IrqFd);
    if (m_EventFd != -1)
        ::close(m_EventFd);
    m_IrqFd = -1;
    m_EventFd = -1;
}

bool InterruptHandler::Init()
{
    // Never the controlling terminal, should the device be a terminal standing in for it.
    m_IrqFd = ::open(QW::Path::Resolve(m_Path).c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (m_IrqFd < 0)
    {
        const int error = errno;
        m_Log.error("Open %s failed, err %d(%s)", m_Path.c_str(), error, std::strerror(error));
        m_IrqFd = -1;
        return false;
    }
    m_EventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_EventFd < 0)
    {
        const int error = errno;
        m_Log.error("Create eventfd failed, err %d(%s)", error, std::strerror(error));
        ::close(m_IrqFd);
        m_IrqFd = -1;
        m_EventFd = -1;
        return false;
    }
    m_PollFds[0] = pollfd{m_IrqFd, POLLIN, 0};
    m_PollFds[1] = pollfd{m_EventFd, POLLIN, 0};
    EnableInterrupt();
    return true;
}

int InterruptHandler::Uninit()
{
    CloseAll();
    return -1;
}

bool InterruptHandler::EnableInterrupt()
{
    if (m_IrqFd == -1)
    {
        m_Log.error("Invalid irq fd");
        return false;
    }
    const uint32_t unmask = 1;
    if (::write(m_IrqFd, &unmask, sizeof unmask) != static_cast<ssize_t>(sizeof unmask))
    {
        const int error = errno;
        m_Log.error("Enable interrupt failed, err %d(%s)", error, std::strerror(error));
        return false;
    }
    return true;
}

bool InterruptHandler::WaitForInterrupt(int timeoutMs)
{
    if (m_IrqFd == -1 || m_EventFd == -1)
    {
        m_Log.error("Invalid irq or event fd");
        return false;
    }
    m_PollFds[0].revents = 0;
    m_PollFds[1].revents = 0;
    const int ready = ::poll(m_PollFds, 2, timeoutMs);
    if (ready < 0)
    {
        const int error = errno;
        if (error != EINTR)
            m_Log.error("Poll failed, err %d(%s)", error, std::strerror(error));
        return false;
    }
    if (ready == 0)
    {
        m_Log.warn("Time out! No data arrived within %d ms", timeoutMs);
        return false;
    }
    if ((m_PollFds[0].revents & POLLIN) != 0)
    {
        uint32_t count = 0;
        bool taken = true;
        if (::read(m_IrqFd, &count, sizeof count) != static_cast<ssize_t>(sizeof count))
        {
            const int error = errno;
            m_Log.error("Read interrupt failed, err %d(%s)", error, std::strerror(error));
            taken = false;
        }
        EnableInterrupt();
        return taken;
    }
    if ((m_PollFds[1].revents & POLLIN) != 0)
    {
        uint64_t counter = 0;
        if (::read(m_EventFd, &counter, sizeof counter) != static_cast<ssize_t>(sizeof counter))
        {
            const int error = errno;
            m_Log.error("Read event fd failed, err %d(%s)", error, std::strerror(error));
            return false;
        }
        return true;
    }
    return true;
}

void InterruptHandler::Signal()
{
    if (m_EventFd == -1)
    {
        m_Log.error("Invalid event fd");
        return;
    }
    const uint64_t one = 1;
    if (::write(m_EventFd, &one, sizeof one) != static_cast<ssize_t>(sizeof one))
    {
        const int error = errno;
        m_Log.error("Write event fd failed, err %d(%s)", error, std::strerror(error));
    }
}
