#pragma once

#include <cstdint>
#include <functional>
#include <string>

// One subscriber of a TcpServer: it gets the events of the client whose dotted IPv4 text is
// wantedIP, or of every client when wantedIP is empty. Either handler may be empty. The handlers
// run on the client's receive thread with the server's subscriber lock held: they record or queue
// the event and return, and never call any operation of the same server.
struct server_observer_t
{
    std::string wantedIP;
    // One received chunk (at most 4096 bytes, as text).
    std::function<void(const std::string& clientIP, uint16_t clientPort, const std::string& msg)>
        incomingPacketHandler;
    // Once, when the peer ended the connection or a receive error ended it; msg is the reason.
    std::function<void(const std::string& clientIP, uint16_t clientPort, const std::string& msg)>
        disconnectionHandler;
};
