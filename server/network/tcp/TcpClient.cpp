#include "TcpClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "SocketOps.h"

namespace
{
// A connect that failed: the system's error number (0 for a failure of the library's own) and text.
struct ConnectError : std::runtime_error
{
    explicit ConnectError(int number) : std::runtime_error(SocketOps::errorText(number)), error(number) {}
    explicit ConnectError(const char* text) : std::runtime_error(text), error(0) {}
    int error;
};
}  // namespace

TcpClient::TcpClient() = default;

TcpClient::~TcpClient()
{
    close();
}

pipe_ret_t TcpClient::connectTo(const std::string& address, int port, unsigned int timeoutSeconds,
                                const std::string& interfaceName)
{
    if (!m_IsClosed)
    {
        pipe_ret_t closed = close();
        if (!closed.isSuccessful())
        {
            return closed;
        }
    }
    std::unique_lock<std::shared_mutex> socketLock(m_SocketMtx);
    try
    {
        initializeSocket();
        setAddress(address, port);
        bindToInterface(interfaceName);
        connectSocket(timeoutSeconds);
    }
    catch (const ConnectError& error)
    {
        dropSocket();
        return pipe_ret_t::failure(error.what(), error.error);
    }
    m_Wake.Clear();
    m_IsConnected = true;
    m_IsClosed = false;
    try
    {
        startReceivingMessages();
    }
    catch (const std::system_error& error)
    {
        m_IsConnected = false;
        m_IsClosed = true;
        dropSocket();
        return pipe_ret_t::failure(error.what());
    }
    return pipe_ret_t::success();
}

void TcpClient::initializeSocket()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        throw ConnectError(errno);
    }
    m_Socket.set(fd);
}

void TcpClient::setAddress(const std::string& address, int port)
{
    std::memset(&m_Server, 0, sizeof m_Server);
    m_Server.sin_family = AF_INET;
    m_Server.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_aton(address.c_str(), &m_Server.sin_addr) != 0)
    {
        return;
    }
    // getaddrinfo rather than gethostbyname: several clients may resolve at once.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (address.empty() || ::getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
    {
        throw ConnectError("Failed to resolve hostname");
    }
    m_Server.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
}

void TcpClient::bindToInterface(const std::string& interfaceName)
{
    if (interfaceName.empty())
    {
        return;
    }
    ifreq request{};
    // The name field holds IFNAMSIZ bytes with its terminator: longer names are cut.
    std::strncpy(request.ifr_name, interfaceName.c_str(), IFNAMSIZ - 1);
    if (::setsockopt(m_Socket.get(), SOL_SOCKET, SO_BINDTODEVICE, &request, sizeof request) != 0)
    {
        throw ConnectError(errno);
    }
}

void TcpClient::connectSocket(unsigned int timeoutSeconds)
{
    if (timeoutSeconds > 0)
    {
        connect_timeout(timeoutSeconds);
        return;
    }
    if (::connect(m_Socket.get(), reinterpret_cast<const sockaddr*>(&m_Server), sizeof m_Server) == 0)
    {
        return;
    }
    if (errno != EINTR)
    {
        throw ConnectError(errno);
    }
    // An interrupted connect goes on by itself: wait for its outcome.
    pollfd ready = {m_Socket.get(), POLLOUT, 0};
    while (::poll(&ready, 1, -1) < 0 && errno == EINTR)
    {
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(m_Socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
    {
        throw ConnectError(errno);
    }
    if (error != 0)
    {
        throw ConnectError(error);
    }
}

void TcpClient::connect_timeout(unsigned int timeoutSeconds)
{
    const int fd = m_Socket.get();
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
    {
        throw ConnectError(errno);
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&m_Server), sizeof m_Server) != 0)
    {
        if (errno != EINPROGRESS && errno != EAGAIN && errno != EINTR)
        {
            throw ConnectError(errno);
        }
        pollfd ready = {fd, POLLOUT, 0};
        int waited;
        const int waitMs =
            timeoutSeconds > INT32_MAX / 1000 ? INT32_MAX : static_cast<int>(timeoutSeconds * 1000);
        do
        {
            waited = ::poll(&ready, 1, waitMs);
        } while (waited < 0 && errno == EINTR);
        if (waited < 0)
        {
            throw ConnectError(errno);
        }
        if (waited == 0 || (ready.revents & (POLLOUT | POLLERR | POLLHUP)) == 0)
        {
            throw ConnectError(ETIMEDOUT);
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        {
            throw ConnectError(errno);
        }
        if (error != 0)
        {
            throw ConnectError(error);
        }
    }
    if (::fcntl(fd, F_SETFL, flags) < 0)
    {
        throw ConnectError(errno);
    }
}

void TcpClient::dropSocket()
{
    if (m_Socket.get() >= 0)
    {
        ::close(m_Socket.get());
        m_Socket.set(-1);
    }
}

void TcpClient::startReceivingMessages()
{
    m_ReceiveTask = std::make_unique<std::thread>(&TcpClient::receiveTask, this);
}

void TcpClient::receiveTask()
{
    std::string reason;
    const bool ended = SocketOps::receiveUntilEnd(
        m_Socket.get(), m_Wake, m_IsConnected, "Server closed connection",
        [this](const char* data, size_t size) { publishServerMsg(data, size); }, reason);
    if (ended)
    {
        publishServerDisconnected(pipe_ret_t::failure(reason));
    }
}

void TcpClient::publishServerMsg(const char* msg, size_t msgSize)
{
    std::lock_guard<std::mutex> lock(m_SubscribersMtx);
    for (const client_observer_t& subscriber : m_Subscribers)
    {
        if (subscriber.incomingPacketHandler)
        {
            subscriber.incomingPacketHandler(msg, msgSize);
        }
    }
}

void TcpClient::publishServerDisconnected(const pipe_ret_t& ret)
{
    std::lock_guard<std::mutex> lock(m_SubscribersMtx);
    for (const client_observer_t& subscriber : m_Subscribers)
    {
        if (subscriber.disconnectionHandler)
        {
            subscriber.disconnectionHandler(ret);
        }
    }
}

pipe_ret_t TcpClient::sendMsg(const char* msg, size_t size)
{
    std::shared_lock<std::shared_mutex> socketLock(m_SocketMtx);
    return SocketOps::sendAll(m_Socket.get(), msg, size);
}

pipe_ret_t TcpClient::setKeepAlive(int idleSeconds, int intervalSeconds, int probeCount)
{
    std::shared_lock<std::shared_mutex> socketLock(m_SocketMtx);
    return SocketOps::setKeepAlive(m_Socket.get(), idleSeconds, intervalSeconds, probeCount);
}

void TcpClient::subscribe(const client_observer_t& observer)
{
    std::lock_guard<std::mutex> lock(m_SubscribersMtx);
    m_Subscribers.push_back(observer);
}

void TcpClient::terminateReceiveThread()
{
    SocketOps::stopReceiving(m_IsConnected, m_Wake, m_ReceiveTask);
}

pipe_ret_t TcpClient::close()
{
    if (m_IsClosed)
    {
        return pipe_ret_t::failure("client is already closed");
    }
    terminateReceiveThread();
    // A send blocked on a peer that reads nothing ends with an error; then the descriptor goes.
    ::shutdown(m_Socket.get(), SHUT_RDWR);
    std::unique_lock<std::shared_mutex> socketLock(m_SocketMtx);
    if (m_Socket.get() >= 0 && ::close(m_Socket.get()) != 0)
    {
        const int error = errno;
        if (error != EINTR)
        {
            // Linux has released the descriptor whatever close reports: a second close succeeds.
            m_Socket.set(-1);
        }
        return pipe_ret_t::failure(SocketOps::errorText(error));
    }
    m_Socket.set(-1);
    m_IsClosed = true;
    return pipe_ret_t::success();
}
