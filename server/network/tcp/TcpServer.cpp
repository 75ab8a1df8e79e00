#include "TcpServer.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "SocketOps.h"
#include "fd_wait.h"

namespace
{
constexpr uint64_t kSweepPeriodMs = 1000;
constexpr size_t kReservedEntries = 10;
}  // namespace

TcpServer::TcpServer()
{
    m_Clients.reserve(kReservedEntries);
    m_Subscribers.reserve(kReservedEntries);
}

TcpServer::~TcpServer()
{
    close();
}

pipe_ret_t TcpServer::start(int port, int maxNumOfClients, bool removeDeadClientsAutomatically)
{
    if (removeDeadClientsAutomatically && !m_ClientsRemoverThread)
    {
        m_StopRemoveClientsTask = false;
        try
        {
            m_ClientsRemoverThread = std::make_unique<std::thread>(&TcpServer::removeDeadClients, this);
        }
        catch (const std::system_error& error)
        {
            return pipe_ret_t::failure(error.what());
        }
    }
    try
    {
        initializeSocket();
        bindAddress(port);
        listenToClients(maxNumOfClients);
    }
    catch (const std::runtime_error& error)
    {
        if (m_Sockfd.get() >= 0)
        {
            ::close(m_Sockfd.get());
            m_Sockfd.set(-1);
        }
        return pipe_ret_t::failure(error.what());
    }
    return pipe_ret_t::success();
}

void TcpServer::initializeSocket()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        throw std::runtime_error(SocketOps::errorText(errno));
    }
    m_Sockfd.set(fd);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

void TcpServer::bindAddress(int port)
{
    std::fill_n(reinterpret_cast<char*>(&m_ServerAddress), sizeof m_ServerAddress, 0);
    m_ServerAddress.sin_family = AF_INET;
    m_ServerAddress.sin_addr.s_addr = htonl(INADDR_ANY);
    m_ServerAddress.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(m_Sockfd.get(), reinterpret_cast<const sockaddr*>(&m_ServerAddress), sizeof m_ServerAddress) !=
        0)
    {
        throw std::runtime_error(SocketOps::errorText(errno));
    }
}

void TcpServer::listenToClients(int maxNumOfClients)
{
    if (::listen(m_Sockfd.get(), maxNumOfClients) != 0)
    {
        throw std::runtime_error(SocketOps::errorText(errno));
    }
}

void TcpServer::interruptAccept()
{
    m_AcceptWake.Signal();
}

void TcpServer::waitForClient(unsigned int timeout)
{
    if (m_Sockfd.get() < 0)
    {
        throw std::runtime_error(SocketOps::errorText(EBADF));
    }
    const int64_t waitMs = timeout == 0 ? fd_wait::kForever : static_cast<int64_t>(timeout) * 1000;
    const fd_wait::Result waited = fd_wait::waitFor(m_Sockfd, waitMs, m_AcceptWake);
    if (waited == fd_wait::FAILURE)
    {
        throw std::runtime_error(SocketOps::errorText(errno));
    }
    if (waited == fd_wait::TIMEOUT)
    {
        m_AcceptWake.Clear();
        throw std::runtime_error("Timeout waiting for client");
    }
}

std::string TcpServer::acceptClient(unsigned int timeout)
{
    std::string ip;
    uint16_t port = 0;
    acceptClient(timeout, ip, port);
    return ip;
}

int TcpServer::acceptClient(unsigned int timeout, std::string& clientIp, uint16_t& clientPort)
{
    waitForClient(timeout);
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int fd;
    do
    {
        fd = ::accept4(m_Sockfd.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        throw std::runtime_error(SocketOps::errorText(errno));
    }
    char ip[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);

    auto client = std::make_unique<Client>(fd);
    client->setIp(ip);
    client->setPort(ntohs(peer.sin_port));
    client->setEventsHandler([this](const Client& from, ClientEvent event, const std::string& msg)
                             { clientEventHandler(from, event, msg); });
    try
    {
        client->startListen();
    }
    catch (const std::system_error& error)
    {
        client->setConnected(false);
        ::close(fd);
        throw std::runtime_error(error.what());
    }
    if (m_KeepAlive)
    {
        client->setKeepAlive(m_KeepAliveIdle, m_KeepAliveInterval, m_KeepAliveCount);
    }
    clientIp = client->getIp();
    clientPort = client->getPort();
    std::lock_guard<std::mutex> lock(m_ClientsMtx);
    m_Clients.push_back(std::move(client));
    return fd;
}

void TcpServer::setKeepAlive(int idleSeconds, int intervalSeconds, int probeCount)
{
    m_KeepAlive = true;
    m_KeepAliveIdle = idleSeconds;
    m_KeepAliveInterval = intervalSeconds;
    m_KeepAliveCount = probeCount;
}

void TcpServer::subscribe(const server_observer_t& observer)
{
    std::lock_guard<std::mutex> lock(m_SubscribersMtx);
    m_Subscribers.push_back(observer);
}

void TcpServer::clientEventHandler(const Client& client, ClientEvent event, const std::string& msg)
{
    switch (event)
    {
        case INCOMING_MSG:
            publishClientMsg(client, msg);
            break;
        case DISCONNECTED:
            publishClientDisconnected(client, msg);
            break;
    }
}

void TcpServer::publishClientMsg(const Client& client, const std::string& msg)
{
    publish(client, &server_observer_t::incomingPacketHandler, msg);
}

void TcpServer::publishClientDisconnected(const Client& client, const std::string& msg)
{
    publish(client, &server_observer_t::disconnectionHandler, msg);
}

void TcpServer::publish(const Client& client, Handler_t server_observer_t::*handler, const std::string& msg)
{
    std::lock_guard<std::mutex> lock(m_SubscribersMtx);
    const std::string ip = client.getIp();
    for (const server_observer_t& subscriber : m_Subscribers)
    {
        if ((subscriber.wantedIP == ip || subscriber.wantedIP.empty()) && subscriber.*handler)
        {
            (subscriber.*handler)(ip, client.getPort(), msg);
        }
    }
}

void TcpServer::removeDeadClients()
{
    std::unique_lock<std::mutex> sweep(m_SweepMtx);
    while (!m_StopRemoveClientsTask)
    {
        sweep.unlock();
        {
            std::lock_guard<std::mutex> lock(m_ClientsMtx);
            for (;;)
            {
                const auto dead =
                    std::find_if(m_Clients.begin(), m_Clients.end(),
                                 [](const std::unique_ptr<Client>& c) { return !c->isConnected(); });
                if (dead == m_Clients.end())
                {
                    break;
                }
                try
                {
                    (*dead)->close();
                }
                catch (const std::runtime_error&)
                {
                    // The descriptor is released all the same; the record goes with the others.
                }
                m_Clients.erase(dead);
            }
        }
        sweep.lock();
        m_SweepWake.WaitForMs(sweep, kSweepPeriodMs, [this] { return m_StopRemoveClientsTask.load(); });
    }
}

void TcpServer::terminateDeadClientsRemover()
{
    if (!m_ClientsRemoverThread)
    {
        return;
    }
    {
        std::lock_guard<std::mutex> sweep(m_SweepMtx);
        m_StopRemoveClientsTask = true;
    }
    m_SweepWake.NotifyAll();
    m_ClientsRemoverThread->join();
    m_ClientsRemoverThread.reset();
}

pipe_ret_t TcpServer::sendToClient(const Client& client, const char* msg, size_t size)
{
    try
    {
        client.send(msg, size);
    }
    catch (const std::runtime_error& error)
    {
        return pipe_ret_t::failure(error.what());
    }
    return pipe_ret_t::success();
}

pipe_ret_t TcpServer::sendToAllClients(const char* msg, size_t size)
{
    std::lock_guard<std::mutex> lock(m_ClientsMtx);
    for (const std::unique_ptr<Client>& client : m_Clients)
    {
        pipe_ret_t sent = sendToClient(*client, msg, size);
        if (!sent.isSuccessful())
        {
            return sent;
        }
    }
    return pipe_ret_t::success();
}

template <class Match>
pipe_ret_t TcpServer::sendToMatching(Match match, const char* msg, size_t size)
{
    std::lock_guard<std::mutex> lock(m_ClientsMtx);
    pipe_ret_t result = pipe_ret_t::failure("client not found");
    for (const std::unique_ptr<Client>& client : m_Clients)
    {
        if (match(*client))
        {
            result = sendToClient(*client, msg, size);
        }
    }
    return result;
}

pipe_ret_t TcpServer::sendToClient(const std::string& clientIP, const char* msg, size_t size)
{
    return sendToMatching([&](const Client& client) { return client.getIp() == clientIP; }, msg, size);
}

pipe_ret_t TcpServer::sendToClient(int fileDescriptor, const char* msg, size_t size)
{
    return sendToMatching([&](const Client& client) { return client.getSockFd() == fileDescriptor; }, msg,
                          size);
}

unsigned int TcpServer::getClientNumber(const std::string& clientIP)
{
    std::lock_guard<std::mutex> lock(m_ClientsMtx);
    if (m_Clients.empty())
    {
        std::printf("no connected clients\n");
        return 0;
    }
    return static_cast<unsigned int>(std::count_if(m_Clients.begin(), m_Clients.end(),
                                                   [&](const std::unique_ptr<Client>& client)
                                                   { return client->getIp() == clientIP; }));
}

pipe_ret_t TcpServer::close()
{
    terminateDeadClientsRemover();
    {
        std::lock_guard<std::mutex> lock(m_ClientsMtx);
        for (const std::unique_ptr<Client>& client : m_Clients)
        {
            try
            {
                client->close();
            }
            catch (const std::runtime_error& error)
            {
                return pipe_ret_t::failure(error.what());
            }
        }
        m_Clients.clear();
    }
    const int fd = m_Sockfd.get();
    if (fd < 0)
    {
        return pipe_ret_t::success();
    }
    m_Sockfd.set(-1);
    if (::close(fd) != 0)
    {
        return pipe_ret_t::failure(SocketOps::errorText(errno));
    }
    return pipe_ret_t::success();
}

template <class Match>
pipe_ret_t TcpServer::closeFirstMatching(Match match, bool markOnly)
{
    std::lock_guard<std::mutex> lock(m_ClientsMtx);
    const auto client = std::find_if(m_Clients.begin(), m_Clients.end(),
                                     [&](const std::unique_ptr<Client>& c) { return match(*c); });
    if (client == m_Clients.end())
    {
        return pipe_ret_t::failure("client not found");
    }
    if (markOnly)
    {
        (*client)->setConnected(false);
        return pipe_ret_t::success();
    }
    // A failing socket close passes out of here; the record then stays listed.
    (*client)->close();
    m_Clients.erase(client);
    return pipe_ret_t::success();
}

pipe_ret_t TcpServer::close(const std::string& clientIP, bool markOnly)
{
    return closeFirstMatching([&](const Client& client) { return client.getIp() == clientIP; }, markOnly);
}

pipe_ret_t TcpServer::close(int fileDescriptor)
{
    return closeFirstMatching([&](const Client& client) { return client.getSockFd() == fileDescriptor; },
                              false);
}

void TcpServer::printClients()
{
    std::lock_guard<std::mutex> lock(m_ClientsMtx);
    if (m_Clients.empty())
    {
        std::printf("no connected clients\n");
    }
    for (const std::unique_ptr<Client>& client : m_Clients)
    {
        client->print();
    }
}
