#pragma once

#include "CIpAddress.h"
#include "CUncopyable.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace QW
{
// A set of UDP multicast sockets waited on together. Every member may be called from any thread;
// a socket removed while another thread waits is closed only once no wait can still poll it.
class CDatagramMultiSocket : private CUncopyable
{
public:
    CDatagramMultiSocket();
    ~CDatagramMultiSocket();

    // A UDP socket bound to `port` on every local address, member of `group` on the interface
    // whose address is `local` (SO_REUSEADDR when `reuse`). It receives the datagrams of its own
    // group and unicast ones to the port, not those of groups other sockets joined. Returns an id
    // above 0, or 0 with errno set.
    int AddConnection(const std::string& group, const CIpAddress& local, uint16_t port, bool reuse);

    // Closes that socket (unknown ids are ignored) and wakes a running Wait.
    void RemoveConnection(int id);

    // Waits up to ms for data: 0 with the ids that have data (in id order), 2 on time-out, 1 on
    // failure. Adding or removing a socket during the wait makes it go on with the new set.
    int Wait(std::vector<int>& readyIds, uint32_t ms);

    // Ends the Wait in progress at once as a time-out (2); with none in progress, the next Wait
    // ends so. An owner that pauses its receiving thread calls it, so the pause need not sit
    // out the rest of a long wait.
    void Interrupt();

    // The descriptor of the socket, or -1 for an unknown id.
    int GetFd(int id) const;

    // One waiting datagram (a longer one is cut to len), without blocking: its size, or -1 (errno
    // EAGAIN when none waits, EBADF for an unknown id). `from` may be null.
    ssize_t RecvFrom(int id, void* buf, size_t len, sockaddr_in* from);

private:
    void Wake();
    void DrainWake();

    mutable std::mutex m_Mutex;
    std::map<int, int> m_Sockets;  // id -> descriptor
    std::vector<int> m_ToClose;    // removed while a wait may still poll them
    int m_Waiters = 0;
    bool m_Interrupted = false;
    int m_NextId = 1;
    int m_WakeFd = -1;
};
}  // namespace QW
