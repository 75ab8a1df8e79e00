#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "CWakeEvent.h"
#include "FileDescriptor.h"
#include "pipe_ret_t.h"

// What a Client reports to its server.
enum ClientEvent
{
    DISCONNECTED = 0,  // the text is the reason
    INCOMING_MSG = 1,  // the text holds the received bytes
};

// One connection accepted by a TcpServer, with its own receive thread. The server owns it; its
// socket and thread are ended by close() before it is destroyed.
class Client
{
public:
    using EventHandler_t = std::function<void(const Client&, ClientEvent, const std::string&)>;

    explicit Client(int fileDescriptor);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool operator==(const Client& other) const;

    void setIp(const std::string& ip) { m_Ip = ip; }
    std::string getIp() const { return m_Ip; }
    void setPort(uint16_t port) { m_Port = port; }
    uint16_t getPort() const { return m_Port; }
    void setConnected(bool connected) { m_IsConnected = connected; }
    bool isConnected() const { return m_IsConnected; }
    int getSockFd() const { return m_Socket.get(); }
    void setEventsHandler(const EventHandler_t& handler) { m_EventHandler = handler; }

    // Connected becomes true, then the receive thread starts (std::system_error when it cannot).
    void startListen();
    // Sends the whole buffer; std::runtime_error with the failure's text otherwise.
    void send(const char* msg, size_t msgSize) const;
    pipe_ret_t setKeepAlive(int idleSeconds, int intervalSeconds, int probeCount);
    // Clears connected, joins the receive thread (woken at once) and closes the socket;
    // std::runtime_error with the system's text when the close fails (the descriptor is gone all
    // the same, so a second close succeeds).
    void close();
    void print() const;

private:
    void receiveTask();
    void publishEvent(ClientEvent clientEvent, const std::string& msg);
    void terminateReceiveThread();

    FileDescriptor m_Socket;
    std::atomic<bool> m_IsConnected{false};
    std::string m_Ip;
    uint16_t m_Port = 0;
    std::unique_ptr<std::thread> m_ReceiveThread;
    EventHandler_t m_EventHandler;
    QW::CWakeEvent m_Wake;
};
