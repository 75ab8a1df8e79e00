#include "Client.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "SocketOps.h"

Client::Client(int fileDescriptor)
{
    m_Socket.set(fileDescriptor);
}

Client::~Client() = default;

bool Client::operator==(const Client& other) const
{
    return m_Socket.get() == other.m_Socket.get() && m_Ip == other.m_Ip;
}

void Client::startListen()
{
    m_IsConnected = true;
    m_ReceiveThread = std::make_unique<std::thread>(&Client::receiveTask, this);
}

void Client::receiveTask()
{
    std::string reason;
    const bool ended = SocketOps::receiveUntilEnd(
        m_Socket.get(), m_Wake, m_IsConnected, "Client closed connection",
        [this](const char* data, size_t size) { publishEvent(INCOMING_MSG, std::string(data, size)); },
        reason);
    if (ended)
    {
        publishEvent(DISCONNECTED, reason);
    }
}

void Client::publishEvent(ClientEvent clientEvent, const std::string& msg)
{
    if (m_EventHandler)
    {
        m_EventHandler(*this, clientEvent, msg);
    }
}

void Client::send(const char* msg, size_t msgSize) const
{
    const pipe_ret_t sent = SocketOps::sendAll(m_Socket.get(), msg, msgSize);
    if (!sent.isSuccessful())
    {
        throw std::runtime_error(sent.message());
    }
}

pipe_ret_t Client::setKeepAlive(int idleSeconds, int intervalSeconds, int probeCount)
{
    return SocketOps::setKeepAlive(m_Socket.get(), idleSeconds, intervalSeconds, probeCount);
}

void Client::terminateReceiveThread()
{
    SocketOps::stopReceiving(m_IsConnected, m_Wake, m_ReceiveThread);
}

void Client::close()
{
    terminateReceiveThread();
    const int fd = m_Socket.get();
    if (fd < 0)
    {
        return;
    }
    m_Socket.set(-1);
    if (::close(fd) != 0)
    {
        throw std::runtime_error(SocketOps::errorText(errno));
    }
}

void Client::print() const
{
    std::printf("-----------------\nIP address: %s\nConnected?: %s\nSocket FD: %d\n", m_Ip.c_str(),
                m_IsConnected ? "True" : "False", m_Socket.get());
}
