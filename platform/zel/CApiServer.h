#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "IApiBackend.h"

namespace ZEL
{
// The management API: HTTP/1.1 with JSON bodies, keep-alive, a bearer token on every request but
// the SDP files, and a stream of changes as Server-Sent Events. Routes and bodies are described in
// docs/api.md. The server runs on threads of its own: network I/O never waits for the data model
// (backend calls run on worker threads), and every connection has its own time-outs, so a slow or
// broken client cannot stall the others.
class CApiServer
{
public:
    struct CConfig
    {
        std::string address = "127.0.0.1";
        uint16_t port = 8080;  // 0: any free port (GetPort tells which)
        // Board paths, resolved under the root where they are used.
        std::string tokenFile;
        std::string uploadDir;
        std::string sdpDir;

        size_t headerLimit = 8 * 1024;   // request line and header fields
        size_t bodyLimit = 1024 * 1024;  // JSON bodies (uploads have their own bound per row)
        // Connections that have shown a valid token; past them a request is answered 503.
        size_t maxConnections = 1024;
        // Connections that have not (yet): when they are this many, the oldest is closed for a
        // new one. Each must send its next request header within guestHeaderTimeout.
        size_t maxGuests = 64;
        std::chrono::milliseconds guestHeaderTimeout{2000};
        // A body may pause no longer than requestTimeout between two reads, an answer or an event
        // no longer than that to be taken by the client; a connection that has shown the token
        // may idle for idleTimeout between requests.
        std::chrono::milliseconds requestTimeout{10000};
        std::chrono::milliseconds idleTimeout{30000};
        std::chrono::milliseconds heartbeat{15000};  // comment line on quiet event streams
        size_t eventQueueLimit = 1024;  // events waiting for a slow stream reader; past it, closed
        size_t replayLimit = 1024;      // changes kept for streams that reconnect with Last-Event-ID
        unsigned ioThreads = 2;  // network I/O; a read of values that are not volatile is served here
        unsigned workerThreads = 2;
    };

    CApiServer(IApiBackend& backend, const CConfig& config);
    ~CApiServer();
    CApiServer(const CApiServer&) = delete;
    CApiServer& operator=(const CApiServer&) = delete;

    // Loads (or makes) the token and starts listening. False, logged, when the address cannot be
    // bound or no token can be had.
    bool Start();

    // Stops listening, closes every connection and withdraws every event subscription; returns
    // when no thread of the server touches the backend any more. Safe to call twice.
    void Stop();

    // The port listened on (the one chosen when the configuration asked for 0).
    uint16_t GetPort() const;

private:
    struct CImpl;
    std::unique_ptr<CImpl> m_Impl;
};
}  // namespace ZEL
