#include <netinet/tcp.h>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Clock.h"
#include "TcpServer.h"
#include "TcpTestSupport.h"

using TcpTest::CPeer;
using TcpTest::CRecord;

namespace
{
server_observer_t Recording(CRecord& record, const std::string& wantedIp = "")
{
    server_observer_t observer;
    observer.wantedIP = wantedIp;
    observer.incomingPacketHandler = [&record](const std::string& ip, uint16_t port, const std::string& msg)
    { record.Chunk(ip + ":" + std::to_string(port), msg); };
    observer.disconnectionHandler = [&record](const std::string& ip, uint16_t port, const std::string& msg)
    { record.End(ip + ":" + std::to_string(port) + " " + msg); };
    return observer;
}

std::string AcceptError(TcpServer& server, unsigned timeout)
{
    try
    {
        server.acceptClient(timeout);
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "<accepted>";
}

uint16_t LocalPort(const CPeer& peer)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(peer.Fd(), reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

class TcpServerTest : public ::testing::Test
{
protected:
    // Starts the server on a free port (another test program may take one first: try again).
    void Start(bool sweep)
    {
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            m_Port = TcpTest::FreePort();
            if (m_Server.start(m_Port, 64, sweep).isSuccessful())
                return;
        }
        FAIL() << "no port to listen on";
    }
    // A peer connected and accepted; its accepted descriptor.
    int Connect(CPeer& peer)
    {
        EXPECT_TRUE(peer.Connect(m_Port));
        std::string ip;
        uint16_t port = 0;
        const int fd = m_Server.acceptClient(1, ip, port);
        EXPECT_EQ(ip, "127.0.0.1");
        EXPECT_EQ(port, LocalPort(peer));
        return fd;
    }

    uint16_t m_Port = 0;
    CRecord m_Record;
    TcpServer m_Server;
};
}  // namespace

TEST_F(TcpServerTest, AcceptWithNothingPendingTimesOut)
{
    Start(false);
    EXPECT_EQ(AcceptError(m_Server, 1), "Timeout waiting for client");
    // An interrupted wait ends at once the same way, even one without a limit.
    auto waiting = std::async(std::launch::async, [&] { return AcceptError(m_Server, 0); });
    m_Server.interruptAccept();
    EXPECT_EQ(waiting.get(), "Timeout waiting for client");
    // The first form hands back the IP only.
    CPeer peer;
    ASSERT_TRUE(peer.Connect(m_Port));
    EXPECT_EQ(m_Server.acceptClient(0), "127.0.0.1");
}

TEST_F(TcpServerTest, UsedPortFailsWithTheSystemText)
{
    Start(false);
    TcpServer second;
    const pipe_ret_t ret = second.start(m_Port, 64, true);
    EXPECT_FALSE(ret.isSuccessful());
    EXPECT_EQ(ret.message(), "Address already in use");
    EXPECT_TRUE(second.close().isSuccessful());  // holds no listening socket: closes nothing
    EXPECT_EQ(AcceptError(second, 1), "Bad file descriptor");
}

TEST_F(TcpServerTest, TwoConnectionsFromOneAddressAreServedByIp)
{
    m_Server.subscribe(Recording(m_Record));
    Start(false);
    CPeer first;
    CPeer second;
    Connect(first);
    Connect(second);
    EXPECT_EQ(m_Server.getClientNumber("127.0.0.1"), 2u);
    EXPECT_EQ(m_Server.getClientNumber("127.0.0.2"), 0u);

    EXPECT_TRUE(m_Server.sendToClient("127.0.0.1", "both", 4).isSuccessful());
    EXPECT_EQ(first.Receive(4), "both");
    EXPECT_EQ(second.Receive(4), "both");
    EXPECT_EQ(m_Server.sendToClient("10.1.2.3", "x", 1).message(), "client not found");
    EXPECT_EQ(m_Server.sendToClient(-7, "x", 1).message(), "client not found");
    EXPECT_EQ(m_Server.close(-7).message(), "client not found");
    EXPECT_EQ(m_Server.close("10.1.2.3").message(), "client not found");

    // Closing by IP takes the one accepted first; no event is reported for it.
    EXPECT_TRUE(m_Server.close("127.0.0.1").isSuccessful());
    EXPECT_TRUE(first.SeesEnd());
    EXPECT_EQ(m_Server.getClientNumber("127.0.0.1"), 1u);
    EXPECT_TRUE(m_Server.sendToAllClients("rest", 4).isSuccessful());
    EXPECT_EQ(second.Receive(4), "rest");
    EXPECT_TRUE(m_Record.Ends().empty());
}

TEST_F(TcpServerTest, ChunksGoToTheSubscribersThatWantTheClient)
{
    CRecord other;
    CRecord exact;
    m_Server.subscribe(Recording(m_Record));
    m_Server.subscribe(Recording(other, "10.9.9.9"));
    m_Server.subscribe(Recording(exact, "127.0.0.1"));
    server_observer_t empty;  // no handlers: skipped
    m_Server.subscribe(empty);
    Start(false);
    CPeer peer;
    const int fd = Connect(peer);
    const std::string from = "127.0.0.1:" + std::to_string(LocalPort(peer));

    ASSERT_TRUE(peer.Send("hello"));
    ASSERT_TRUE(m_Record.WaitForBytes(5));
    ASSERT_TRUE(exact.WaitForBytes(5));
    EXPECT_EQ(m_Record.ChunkFrom().front(), from);
    EXPECT_EQ(exact.Bytes(), "hello");
    EXPECT_TRUE(m_Server.sendToClient(fd, "back", 4).isSuccessful());
    EXPECT_EQ(peer.Receive(4), "back");

    peer.Close();
    ASSERT_TRUE(m_Record.WaitForEnds(1));
    ASSERT_TRUE(exact.WaitForEnds(1));
    EXPECT_EQ(m_Record.Ends(), std::vector<std::string>{from + " Client closed connection"});
    EXPECT_TRUE(other.Bytes().empty());
    EXPECT_TRUE(other.Ends().empty());
    // Without the sweep the ended record stays until it is closed.
    EXPECT_EQ(m_Server.getClientNumber("127.0.0.1"), 1u);
    EXPECT_TRUE(m_Server.close(fd).isSuccessful());
    testing::internal::CaptureStdout();
    EXPECT_EQ(m_Server.getClientNumber("127.0.0.1"), 0u);
    m_Server.printClients();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "no connected clients\nno connected clients\n");
}

TEST_F(TcpServerTest, SweepDropsEndedAndMarkedClients)
{
    QW::Clock::CManualScope clock;
    m_Server.subscribe(Recording(m_Record));
    Start(true);
    ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(1));  // the sweeper's pause
    // One pause of the sweeper: it has swept once it waits for the following one.
    auto sweep = []
    {
        QW::Clock::AdvanceMs(1000);
        return QW::Clock::WaitForTimedWaitersUntil(1, QW::Clock::AfterMs(1000));
    };

    CPeer leaving;
    CPeer marked;
    Connect(leaving);
    Connect(marked);
    const std::string from = "127.0.0.1:" + std::to_string(LocalPort(leaving));
    leaving.Close();
    ASSERT_TRUE(m_Record.WaitForEnds(1));
    EXPECT_EQ(m_Record.Ends(), std::vector<std::string>{from + " Client closed connection"});
    EXPECT_EQ(m_Server.getClientNumber("127.0.0.1"), 2u);  // ended, not yet swept
    ASSERT_TRUE(sweep());
    EXPECT_EQ(m_Server.getClientNumber("127.0.0.1"), 1u);

    // A marked connection ends without an event and goes with the next sweep.
    EXPECT_TRUE(m_Server.close("127.0.0.1", true).isSuccessful());
    EXPECT_EQ(m_Server.getClientNumber("127.0.0.1"), 1u);
    ASSERT_TRUE(sweep());
    testing::internal::CaptureStdout();
    EXPECT_EQ(m_Server.getClientNumber("127.0.0.1"), 0u);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(marked.SeesEnd());
    EXPECT_EQ(m_Record.Ends().size(), 1u);
}

TEST_F(TcpServerTest, KeepAliveReachesTheConnectionsAcceptedAfterIt)
{
    Start(false);
    CPeer before;
    const int plain = Connect(before);
    m_Server.setKeepAlive(10, 4, 3);
    CPeer after;
    const int kept = Connect(after);
    auto option = [](int fd, int level, int name)
    {
        int value = -1;
        socklen_t len = sizeof value;
        ::getsockopt(fd, level, name, &value, &len);
        return value;
    };
    EXPECT_EQ(option(plain, SOL_SOCKET, SO_KEEPALIVE), 0);
    EXPECT_EQ(option(kept, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(kept, IPPROTO_TCP, TCP_KEEPIDLE), 10);
    EXPECT_EQ(option(kept, IPPROTO_TCP, TCP_KEEPINTVL), 4);
    EXPECT_EQ(option(kept, IPPROTO_TCP, TCP_KEEPCNT), 3);
}

TEST_F(TcpServerTest, CloseEndsEveryConnectionOnceWithoutEvents)
{
    m_Server.subscribe(Recording(m_Record));
    Start(true);
    CPeer first;
    CPeer second;
    Connect(first);
    Connect(second);
    const size_t open = TcpTest::OpenDescriptors();
    EXPECT_TRUE(m_Server.close().isSuccessful());
    EXPECT_TRUE(first.SeesEnd());
    EXPECT_TRUE(second.SeesEnd());
    // Two connections with their wake descriptors, and the listening socket.
    EXPECT_EQ(TcpTest::OpenDescriptors(), open - 5);
    EXPECT_TRUE(m_Server.close().isSuccessful());
    EXPECT_EQ(TcpTest::OpenDescriptors(), open - 5);
    EXPECT_TRUE(m_Record.Ends().empty());
    CPeer late;
    EXPECT_FALSE(late.Connect(m_Port));
}

TEST_F(TcpServerTest, SendToAResetPeerFailsWithoutEndingTheProcess)
{
    Start(false);
    CPeer peer;
    Connect(peer);
    peer.Reset();
    const std::string bytes(100000, 'r');
    pipe_ret_t sent = pipe_ret_t::success();
    // The first send may still be taken by the kernel before it learns of the reset.
    for (int i = 0; i < 3 && sent.isSuccessful(); ++i)
        sent = m_Server.sendToAllClients(bytes.data(), bytes.size());
    EXPECT_FALSE(sent.isSuccessful());
    EXPECT_TRUE(sent.message() == "Broken pipe" || sent.message() == "Connection reset by peer" ||
                sent.message().rfind("Only ", 0) == 0)
        << sent.message();
}
