#pragma once

// A UDP socket on the loopback that keeps every datagram it receives: the receiving end of the
// transport stream output.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport
{
class CDatagramSink
{
public:
    CDatagramSink()
    {
        m_Fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int size = 16 * 1024 * 1024;
        if (::setsockopt(m_Fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size)) != 0)
            ::setsockopt(m_Fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        timeval timeout{0, 50000};
        ::setsockopt(m_Fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(m_Fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::getsockname(m_Fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_Port = ntohs(address.sin_port);
        m_Thread = std::thread([this] { Receive(); });
    }
    ~CDatagramSink()
    {
        Finish();
        ::close(m_Fd);
    }
    uint16_t Port() const { return m_Port; }
    // Everything that arrived, once the sender is done.
    const std::vector<std::string>& Finish()
    {
        m_Done = true;
        if (m_Thread.joinable())
            m_Thread.join();
        return m_Datagrams;
    }

private:
    void Receive()
    {
        std::vector<char> buffer(65536);
        for (;;)
        {
            const ssize_t got = ::recv(m_Fd, buffer.data(), buffer.size(), 0);
            if (got >= 0)
                m_Datagrams.emplace_back(buffer.data(), size_t(got));
            else if (m_Done)
                return;  // nothing more within the time-out after the sender finished
        }
    }

    int m_Fd = -1;
    uint16_t m_Port = 0;
    std::atomic<bool> m_Done{false};
    std::vector<std::string> m_Datagrams;
    std::thread m_Thread;
};

}  // namespace TestSupport
