/*
 * Exercises a set of multicast receive sockets on the loopback interface, using datagrams that go
 * straight to a socket's port instead of to its group. Groups are added with 0 as the third
 * argument; PortOf then reads the port that was bound, and Send delivers there. Two tests run Wait
 * on a second thread while the main thread changes the set or interrupts it. Wait returns 0 when
 * sockets are ready and 2 when the time runs out.
 */
#include "CDatagramMultiSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <future>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
const QW::CIpAddress kLoopback("127.0.0.1");

// The bound port in host byte order. When getsockname fails, the zeroed address makes the result
// 0.
uint16_t PortOf(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Sends one datagram to the port on the loopback address.
void Send(uint16_t port, const std::string& text)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    ::close(fd);
}

TEST(CDatagramMultiSocketTest, ReportsTheSocketsWithDataAndReceivesOneDatagram)
{
    QW::CDatagramMultiSocket set;
    const int a = set.AddConnection("239.10.0.1", kLoopback, 0, true);
    const int b = set.AddConnection("239.10.0.2", kLoopback, 0, true);
    ASSERT_GT(a, 0) << std::strerror(errno);
    ASSERT_GT(b, 0);
    EXPECT_NE(a, b);
    ASSERT_GE(set.GetFd(b), 0);

    Send(PortOf(set.GetFd(b)), std::string(100, 'p'));
    // The stale 99 shows that Wait replaces the contents of the vector and does not append to
    // them.
    std::vector<int> ready = {99};
    ASSERT_EQ(set.Wait(ready, 5000), 0);
    EXPECT_EQ(ready, std::vector<int>{b});

    // Ten bytes of buffer meet a datagram of 100: the other 90 are lost with it, so the second
    // call finds nothing and fails at once with EAGAIN.
    char buf[10];
    sockaddr_in from{};
    EXPECT_EQ(set.RecvFrom(b, buf, sizeof(buf), &from), 10) << "a longer datagram is cut";
    EXPECT_EQ(ntohl(from.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_EQ(set.RecvFrom(b, buf, sizeof(buf), nullptr), -1) << "nothing waits any more";
    EXPECT_EQ(errno, EAGAIN);
}

TEST(CDatagramMultiSocketTest, RefusesWhatIsNoMulticastGroupAndUnknownIds)
{
    QW::CDatagramMultiSocket set;
    for (const char* group : {"10.0.0.1", "", "239.1.1", "not an address"})
    {
        // Cleared for each group, so that EINVAL is known to come from this call and not from the
        // one before.
        errno = 0;
        EXPECT_LE(set.AddConnection(group, kLoopback, 0, true), 0) << group;
        EXPECT_EQ(errno, EINVAL) << group;
    }
    char buf[4];
    EXPECT_EQ(set.GetFd(7), -1);
    EXPECT_EQ(set.RecvFrom(7, buf, sizeof(buf), nullptr), -1);
    EXPECT_EQ(errno, EBADF);
    set.RemoveConnection(7);
}

TEST(CDatagramMultiSocketTest, TimesOutWithAndWithoutSockets)
{
    QW::CDatagramMultiSocket set;
    std::vector<int> ready;
    EXPECT_EQ(set.Wait(ready, 5), 2);
    const int a = set.AddConnection("239.10.0.3", kLoopback, 0, false);
    ASSERT_GT(a, 0);
    EXPECT_EQ(set.Wait(ready, 5), 2);
    EXPECT_TRUE(ready.empty());
    set.RemoveConnection(a);
    EXPECT_EQ(set.GetFd(a), -1);
}

TEST(CDatagramMultiSocketTest, AWaitGoesOnWithTheSocketsAddedAndRemovedMeanwhile)
{
    QW::CDatagramMultiSocket set;
    const int old = set.AddConnection("239.10.0.4", kLoopback, 0, true);
    ASSERT_GT(old, 0);
    // Read before the removal, because GetFd gives -1 for a removed id.
    const uint16_t oldPort = PortOf(set.GetFd(old));
    std::promise<void> waiting;
    auto result = std::async(std::launch::async, [&] {
        std::vector<int> ready;
        // Fires just before Wait is entered, so the set may change shortly before the wait or
        // during it; the expected result is the same.
        waiting.set_value();
        const int status = set.Wait(ready, 20000);
        return std::make_pair(status, ready);
    });
    waiting.get_future().wait();

    set.RemoveConnection(old);
    Send(oldPort, "late");  // nobody may report the removed socket
    const int added = set.AddConnection("239.10.0.5", kLoopback, 0, true);
    ASSERT_GT(added, 0);
    Send(PortOf(set.GetFd(added)), "x");

    // Ten seconds is half of the wait's own 20000 ms, so a wait that missed the added socket fails
    // here.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto [status, ready] = result.get();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ready, std::vector<int>{added});
}

TEST(CDatagramMultiSocketTest, InterruptEndsTheWaitInProgressOrTheNextOneAsATimeOut)
{
    QW::CDatagramMultiSocket set;
    ASSERT_GT(set.AddConnection("239.10.0.6", kLoopback, 0, true), 0);
    std::vector<int> ready;
    set.Interrupt();
    EXPECT_EQ(set.Wait(ready, 20000), 2) << "an interrupt with no wait in progress ends the next one";

    std::promise<void> waiting;
    // Interrupt may come before or after this thread enters Wait. A pending one is kept, so both
    // orders give 2, well within the 20000 ms.
    auto result = std::async(std::launch::async, [&] {
        std::vector<int> mine;
        waiting.set_value();
        return set.Wait(mine, 20000);
    });
    waiting.get_future().wait();
    set.Interrupt();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(result.get(), 2);
}
}  // namespace
