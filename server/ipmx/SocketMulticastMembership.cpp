#include "SocketMulticastMembership.h"

#include "CThread.h"
#include "GratuitousArp.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{
sockaddr_in GroupAddress(const QW::CIpAddress& group)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = 0;
    in.sin_addr.s_addr = htonl(group.GetValue());
    return in;
}
}  // namespace

SocketMulticastMembership::SocketMulticastMembership()
{
    Open();
}

SocketMulticastMembership::~SocketMulticastMembership()
{
    Close();
}

bool SocketMulticastMembership::Open()
{
    if (m_Socket < 0)
    {
        m_Socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    return m_Socket >= 0;
}

void SocketMulticastMembership::Close()
{
    if (m_Socket >= 0)
    {
        ::close(m_Socket);
        m_Socket = -1;
    }
}

int SocketMulticastMembership::Request(int request, const std::string& nicName, const QW::CIpAddress& group)
{
    group_req req{};
    req.gr_interface = ::if_nametoindex(nicName.c_str());
    const sockaddr_in in = GroupAddress(group);
    std::memcpy(&req.gr_group, &in, sizeof(in));
    QW::CThread::Sleep(REQUEST_DELAY_MS);
    if (m_Socket < 0)
    {
        errno = EBADF;
        return -1;
    }
    return ::setsockopt(m_Socket, IPPROTO_IP, request, &req, sizeof(req));
}

int SocketMulticastMembership::SetSourceFilter(const std::string& nicName, const QW::CIpAddress& group,
                                               int mode, const std::vector<QW::CIpAddress>& sources)
{
    if (m_Socket < 0)
    {
        errno = EBADF;
        return -1;
    }
    const sockaddr_in in = GroupAddress(group);
    std::vector<sockaddr_storage> list(sources.size());  // zeroed
    for (size_t i = 0; i < sources.size(); ++i)
    {
        const sockaddr_in source = GroupAddress(sources[i]);
        std::memcpy(&list[i], &source, sizeof(source));
    }
    return ::setsourcefilter(m_Socket, ::if_nametoindex(nicName.c_str()),
                             reinterpret_cast<const sockaddr*>(&in), sizeof(in), static_cast<uint32_t>(mode),
                             static_cast<uint32_t>(list.size()), list.empty() ? nullptr : list.data());
}

void SocketMulticastMembership::SendGratuitousArp(const QW::CIpAddress& ip, const std::string& nicName,
                                                  const QW::CMacAddress& mac)
{
    Vzm::SendGratuitousArp(ip, nicName, mac);
}
