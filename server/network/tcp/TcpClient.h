#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "CWakeEvent.h"
#include "FileDescriptor.h"
#include "client_observer.h"
#include "pipe_ret_t.h"

// A connection to one TCP server (IPv4 text or host name, optionally bound to one interface, with
// a connect time-out in whole seconds). One receive thread hands every received chunk, and the end
// of the connection, to the subscribers; bytes are raw, without framing.
//
// Calling order: subscribe, connectTo, then sendMsg and setKeepAlive; after a disconnection event,
// close (from another thread than the handler's) and connectTo again. No operation throws.
class TcpClient
{
public:
    TcpClient();
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // A client that still holds a connection (connected, or dropped and not closed) is closed first.
    pipe_ret_t connectTo(const std::string& address, int port, unsigned int timeoutSeconds = 0,
                         const std::string& interfaceName = "");
    // Sends the whole buffer; may run beside the receive thread and other senders.
    pipe_ret_t sendMsg(const char* msg, size_t size);
    pipe_ret_t setKeepAlive(int idleSeconds, int intervalSeconds, int probeCount);
    void subscribe(const client_observer_t& observer);
    // Ends the receive thread (without a disconnection event) and closes the socket. May block
    // for the time of a handler that is running; never call it from a handler of this client.
    pipe_ret_t close();

private:
    void initializeSocket();
    void setAddress(const std::string& address, int port);
    void bindToInterface(const std::string& interfaceName);
    void connectSocket(unsigned int timeoutSeconds);
    void connect_timeout(unsigned int timeoutSeconds);
    void startReceivingMessages();
    void receiveTask();
    void publishServerMsg(const char* msg, size_t msgSize);
    void publishServerDisconnected(const pipe_ret_t& ret);
    void terminateReceiveThread();
    // Closes the socket of a failed connect; the error text of the failure is kept.
    void dropSocket();

    FileDescriptor m_Socket;
    std::atomic<bool> m_IsConnected{false};
    std::atomic<bool> m_IsClosed{true};
    sockaddr_in m_Server{};
    std::vector<client_observer_t> m_Subscribers;
    std::unique_ptr<std::thread> m_ReceiveTask;
    std::mutex m_SubscribersMtx;  // guards m_Subscribers; held while handlers run

    // Ours: a sender holds it shared while it uses the descriptor, close and connectTo hold it
    // exclusively while they replace it, so no send ever reaches a descriptor reused elsewhere.
    std::shared_mutex m_SocketMtx;
    // Ends the receive thread's wait at once when close clears the connected flag.
    QW::CWakeEvent m_Wake;
};
