#include "CDatagramMultiSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <log4cpp/Category.hh>

namespace QW
{
namespace
{
log4cpp::Category& Log() { return log4cpp::Category::getInstance("qw.net"); }
}  // namespace

CDatagramMultiSocket::CDatagramMultiSocket() : m_WakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_WakeFd < 0)
        Log().error("multicast set: no wake-up descriptor: %s", std::strerror(errno));
}

CDatagramMultiSocket::~CDatagramMultiSocket()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const auto& [id, fd] : m_Sockets)
        ::close(fd);
    for (int fd : m_ToClose)
        ::close(fd);
    if (m_WakeFd >= 0)
        ::close(m_WakeFd);
}

int CDatagramMultiSocket::AddConnection(const std::string& group, const CIpAddress& local, uint16_t port, bool reuse)
{
    CIpAddress groupAddress;
    if (!CIpAddress::Parse(group, groupAddress) || !groupAddress.IsMulticast())
    {
        Log().error("multicast socket: \"%s\" is no multicast group", group.c_str());
        errno = EINVAL;
        return 0;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    const int one = 1;
    const int zero = 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ip_mreq membership{};
    membership.imr_multiaddr.s_addr = htonl(groupAddress.GetValue());
    membership.imr_interface.s_addr = htonl(local.GetValue());
    in_addr outgoing{};
    outgoing.s_addr = htonl(local.GetValue());
    const char* step = nullptr;
    if (reuse && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0)
        step = "SO_REUSEADDR";
    else if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &zero, sizeof(zero)) != 0)
        step = "IP_MULTICAST_ALL";
    else if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        step = "bind";
    else if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) != 0)
        step = "IP_ADD_MEMBERSHIP";
    else if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof(outgoing)) != 0)
        step = "IP_MULTICAST_IF";
    if (step != nullptr)
    {
        const int error = errno;
        Log().debug("multicast socket %s:%u on %s: %s failed: %s", group.c_str(), port, local.GetIp().c_str(), step,
                    std::strerror(error));
        ::close(fd);
        errno = error;
        return 0;
    }
    int id;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        id = m_NextId++;
        m_Sockets[id] = fd;
    }
    Wake();
    return id;
}

void CDatagramMultiSocket::RemoveConnection(int id)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto found = m_Sockets.find(id);
        if (found == m_Sockets.end())
            return;
        if (m_Waiters > 0)
            m_ToClose.push_back(found->second);
        else
            ::close(found->second);
        m_Sockets.erase(found);
    }
    Wake();
}

void CDatagramMultiSocket::Wake()
{
    const uint64_t one = 1;
    if (m_WakeFd >= 0 && ::write(m_WakeFd, &one, sizeof(one)) < 0 && errno != EAGAIN)
        Log().error("multicast set: wake-up failed: %s", std::strerror(errno));
}

void CDatagramMultiSocket::DrainWake()
{
    uint64_t count = 0;
    if (m_WakeFd >= 0)
        while (::read(m_WakeFd, &count, sizeof(count)) > 0)
        {
        }
}

void CDatagramMultiSocket::Interrupt()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Interrupted = true;
    }
    Wake();
}

int CDatagramMultiSocket::Wait(std::vector<int>& readyIds, uint32_t ms)
{
    readyIds.clear();
    // Sockets receive in real time, so the wait is measured on the real monotonic clock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::vector<pollfd> fds;
    std::vector<int> ids;
    for (;;)
    {
        fds.clear();
        ids.clear();
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_Interrupted)
            {
                m_Interrupted = false;
                return 2;
            }
            for (const auto& [id, fd] : m_Sockets)
            {
                fds.push_back(pollfd{fd, POLLIN, 0});
                ids.push_back(id);
            }
            ++m_Waiters;
        }
        if (m_WakeFd >= 0)
            fds.push_back(pollfd{m_WakeFd, POLLIN, 0});
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        const int result = ::poll(fds.data(), fds.size(), left > 0 ? static_cast<int>(left) : 0);
        const int pollError = errno;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (--m_Waiters == 0)
            {
                for (int fd : m_ToClose)
                    ::close(fd);
                m_ToClose.clear();
            }
            if (result > 0)
                for (size_t i = 0; i < ids.size(); ++i)
                    // Only sockets still in the set count; a removed one is reported by nobody.
                    if ((fds[i].revents & (POLLIN | POLLERR)) != 0 && m_Sockets.count(ids[i]) != 0)
                        readyIds.push_back(ids[i]);
        }
        if (result < 0 && pollError != EINTR)
        {
            Log().error("multicast set: poll failed: %s", std::strerror(pollError));
            return 1;
        }
        if (!readyIds.empty())
            return 0;
        if (result > 0 && m_WakeFd >= 0 && (fds.back().revents & POLLIN) != 0)
            DrainWake();
        if (std::chrono::steady_clock::now() >= deadline)
            return 2;
    }
}

int CDatagramMultiSocket::GetFd(int id) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = m_Sockets.find(id);
    return found == m_Sockets.end() ? -1 : found->second;
}

ssize_t CDatagramMultiSocket::RecvFrom(int id, void* buf, size_t len, sockaddr_in* from)
{
    // Held while receiving, so the socket cannot be closed under the call; the call never blocks.
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = m_Sockets.find(id);
    if (found == m_Sockets.end())
    {
        errno = EBADF;
        return -1;
    }
    socklen_t fromLength = sizeof(sockaddr_in);
    return ::recvfrom(found->second, buf, len, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(from),
                      from != nullptr ? &fromLength : nullptr);
}
}  // namespace QW
