#pragma once

// Loopback peers and event records for the TCP library's tests.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "../../../support/FreePort.h"
#include "../../../support/Program.h"

namespace TcpTest
{
using TestSupport::FreePort;

inline size_t OpenDescriptors()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// What handlers saw, in order, and a way to wait for it: the handlers run on receive threads.
class CRecord
{
public:
    void Chunk(const std::string& from, const std::string& bytes)
    {
        Add(
            [&]
            {
                m_Chunks.push_back(bytes);
                m_ChunkFrom.push_back(from);
                m_Bytes += bytes;
            });
    }
    void End(const std::string& reason)
    {
        Add([&] { m_Ends.push_back(reason); });
    }

    // True once pred holds (it runs under the record's lock); false after 10 s of real time.
    bool WaitFor(const std::function<bool()>& pred)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(10), pred);
    }
    bool WaitForBytes(size_t count)
    {
        return WaitFor([&] { return m_Bytes.size() >= count; });
    }
    bool WaitForEnds(size_t count)
    {
        return WaitFor([&] { return m_Ends.size() >= count; });
    }

    std::vector<std::string> Chunks()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Chunks;
    }
    std::vector<std::string> ChunkFrom()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_ChunkFrom;
    }
    std::string Bytes()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Bytes;
    }
    std::vector<std::string> Ends()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Ends;
    }

private:
    template <class F>
    void Add(F change)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            change();
        }
        m_Changed.notify_all();
    }

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<std::string> m_Chunks;
    std::vector<std::string> m_ChunkFrom;
    std::string m_Bytes;
    std::vector<std::string> m_Ends;
};

// A plain socket peer on loopback, with reads that give up after a few seconds.
class CPeer
{
public:
    CPeer() : m_Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        timeval limit{5, 0};
        ::setsockopt(m_Fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    explicit CPeer(int fd) : m_Fd(fd)
    {
        timeval limit{5, 0};
        ::setsockopt(m_Fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~CPeer() { Close(); }
    CPeer(const CPeer&) = delete;
    CPeer& operator=(const CPeer&) = delete;

    bool Connect(uint16_t port)
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(m_Fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    bool Send(const std::string& bytes)
    {
        return ::send(m_Fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Up to count bytes, fewer when the peer closes or nothing comes for 5 s.
    std::string Receive(size_t count)
    {
        std::string got;
        char buffer[4096];
        while (got.size() < count)
        {
            const ssize_t n = ::recv(m_Fd, buffer, std::min(sizeof buffer, count - got.size()), 0);
            if (n <= 0)
                break;
            got.append(buffer, size_t(n));
        }
        return got;
    }
    // True when the peer has closed: a read gives end of file.
    bool SeesEnd()
    {
        char byte;
        return ::recv(m_Fd, &byte, 1, 0) == 0;
    }
    // A reset instead of an orderly close.
    void Reset()
    {
        linger hard{1, 0};
        ::setsockopt(m_Fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        Close();
    }
    void Close()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
        m_Fd = -1;
    }
    int Fd() const { return m_Fd; }

private:
    int m_Fd;
};

// A listening socket of the test's own on loopback.
class CListener
{
public:
    explicit CListener(int backlog = 8) : m_Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_Fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(m_Fd, backlog) == 0 &&
            ::getsockname(m_Fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            m_Port = ntohs(addr.sin_port);
    }
    ~CListener() { ::close(m_Fd); }
    CListener(const CListener&) = delete;
    CListener& operator=(const CListener&) = delete;

    uint16_t Port() const { return m_Port; }
    int Accept() { return ::accept4(m_Fd, nullptr, nullptr, SOCK_CLOEXEC); }

private:
    int m_Fd;
    uint16_t m_Port = 0;
};
}  // namespace TcpTest

#include <signal.h>
#include <sys/wait.h>

#include <thread>

namespace TcpTest
{
using TestSupport::CProgram;

// Tries connect until it succeeds or about 10 s have passed: the peer program takes a moment to
// listen.
template <class Connect>
bool UntilConnected(Connect connect)
{
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        if (connect())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
}  // namespace TcpTest
