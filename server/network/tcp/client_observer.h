#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "pipe_ret_t.h"

// One subscriber of a TcpClient. Either handler may be empty. The handlers run on the client's
// receive thread with its subscriber lock held: they record or queue the event and return, and
// never call back into the same client.
struct client_observer_t
{
    // Carried for symmetry with server_observer_t; every subscriber of a client gets every event.
    std::string wantedIP;
    // One received chunk; the bytes are valid only during the call.
    std::function<void(const char* msg, size_t size)> incomingPacketHandler;
    // Once, when the server ended the connection or a receive error ended it.
    std::function<void(const pipe_ret_t& ret)> disconnectionHandler;
};
