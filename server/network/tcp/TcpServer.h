#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CWakeEvent.h"
#include "Client.h"
#include "Clock.h"
#include "FileDescriptor.h"
#include "pipe_ret_t.h"
#include "server_observer.h"

// Listens on one TCP port on every local IPv4 address. The user accepts connections one at a time
// on a thread of its own; each becomes a Client with its own receive thread, whose chunks and end
// go to the subscribers (filtered by the client's IP when a subscriber names one). Bytes are raw,
// without framing. Sends and closes go to one client (by IP or descriptor) or to all; a sweeper
// can remove disconnected clients once a second.
//
// Public operations return pipe_ret_t, except the accepts, which throw std::runtime_error ("Timeout
// waiting for client" when nothing came), and the closing of single connections, which passes on
// the error of a failed socket close. Only one thread at a time may accept.
class TcpServer
{
public:
    TcpServer();
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    pipe_ret_t start(int port, int maxNumOfClients = 5, bool removeDeadClientsAutomatically = true);
    // Waits up to timeout whole seconds (0: until a connection comes) and accepts it; returns the
    // client's IP text.
    std::string acceptClient(unsigned int timeout);
    // The same, returning the descriptor and handing back the client's IP and port.
    int acceptClient(unsigned int timeout, std::string& clientIp, uint16_t& clientPort);
    // Ours: ends an accept wait under way, or the next one, at once with "Timeout waiting for
    // client", so the accepting thread can be stopped without waiting out its time-out.
    void interruptAccept();
    // Keep-alive for the connections accepted from now on.
    void setKeepAlive(int idleSeconds, int intervalSeconds, int probeCount);
    void subscribe(const server_observer_t& observer);
    pipe_ret_t sendToAllClients(const char* msg, size_t size);
    pipe_ret_t sendToClient(const std::string& clientIP, const char* msg, size_t size);
    pipe_ret_t sendToClient(int fileDescriptor, const char* msg, size_t size);
    // Clients with that IP, dead ones not yet swept included.
    unsigned int getClientNumber(const std::string& clientIP);
    pipe_ret_t close();
    // The first client with that IP: closed and removed, or with markOnly only marked for the sweep.
    pipe_ret_t close(const std::string& clientIP, bool markOnly = false);
    pipe_ret_t close(int fileDescriptor);
    void printClients();

private:
    using ClientList_t = std::vector<std::unique_ptr<Client>>;

    void initializeSocket();
    void bindAddress(int port);
    void listenToClients(int maxNumOfClients);
    void waitForClient(unsigned int timeout);
    void clientEventHandler(const Client& client, ClientEvent event, const std::string& msg);
    void publishClientMsg(const Client& client, const std::string& msg);
    void publishClientDisconnected(const Client& client, const std::string& msg);
    using Handler_t = std::function<void(const std::string&, uint16_t, const std::string&)>;
    void publish(const Client& client, Handler_t server_observer_t::*handler, const std::string& msg);
    void removeDeadClients();
    void terminateDeadClientsRemover();
    static pipe_ret_t sendToClient(const Client& client, const char* msg, size_t size);
    template <class Match>
    pipe_ret_t sendToMatching(Match match, const char* msg, size_t size);
    template <class Match>
    pipe_ret_t closeFirstMatching(Match match, bool markOnly);

    FileDescriptor m_Sockfd;
    sockaddr_in m_ServerAddress{};
    ClientList_t m_Clients;
    std::vector<server_observer_t> m_Subscribers;
    std::mutex m_SubscribersMtx;  // guards m_Subscribers; held while handlers run
    std::mutex m_ClientsMtx;      // guards m_Clients
    std::unique_ptr<std::thread> m_ClientsRemoverThread;
    std::atomic<bool> m_StopRemoveClientsTask{false};
    bool m_KeepAlive = false;
    int m_KeepAliveIdle = 10;
    int m_KeepAliveInterval = 4;
    int m_KeepAliveCount = 3;

    // Ours: the sweeper's pause runs on the library clock and ends at once when the server closes.
    std::mutex m_SweepMtx;  // guards the sweeper's wait
    QW::Clock::CCondition m_SweepWake;
    QW::CWakeEvent m_AcceptWake;
};
