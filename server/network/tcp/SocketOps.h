#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "pipe_ret_t.h"

namespace QW
{
class CWakeEvent;
}

// What the client and the server half share on a connected socket.
namespace SocketOps
{
// The system's text for an error number.
std::string errorText(int error);

// Sends the whole buffer (continuing short sends; MSG_NOSIGNAL, so a reset peer gives EPIPE
// instead of a signal). Failure: "Only %lu bytes out of %lu was sent to client" when part of it
// went out, else the system's error text.
pipe_ret_t sendAll(int fd, const char* msg, size_t size);

// Keep-alive on, then the idle time, the probe interval and the probe count, in that order; the
// first option refused ends it with the system's error text.
pipe_ret_t setKeepAlive(int fd, int idleSeconds, int intervalSeconds, int probeCount);

// Receives chunks of at most 4096 bytes into one buffer and hands each to onChunk, while connected
// is true, looking at the flag at least once a second (and at once when wake is signalled). Returns
// true with the reason when the connection ended (closedText when the peer closed it, otherwise the
// system's error text) and the flag was still set, which this call then clears; false when someone
// else cleared it first, which asks for no event.
bool receiveUntilEnd(int fd, const QW::CWakeEvent& wake, std::atomic<bool>& connected, const char* closedText,
                     const std::function<void(const char* data, size_t size)>& onChunk, std::string& reason);

// Clears connected, wakes the receive thread's wait and joins the thread, if there is one.
void stopReceiving(std::atomic<bool>& connected, const QW::CWakeEvent& wake,
                   std::unique_ptr<std::thread>& thread);
}  // namespace SocketOps
