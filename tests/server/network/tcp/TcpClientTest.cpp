#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TcpClient.h"
#include "TcpTestSupport.h"
#include "fd_wait.h"

using TcpTest::CListener;
using TcpTest::CPeer;
using TcpTest::CRecord;

namespace
{
client_observer_t Recording(CRecord& record)
{
    client_observer_t observer;
    observer.incomingPacketHandler = [&record](const char* msg, size_t size)
    { record.Chunk("", std::string(msg, size)); };
    observer.disconnectionHandler = [&record](const pipe_ret_t& ret)
    { record.End((ret.isSuccessful() ? "ok " : "failed ") + ret.message()); };
    return observer;
}
}  // namespace

TEST(PipeRetTest, CarriesFlagAndMessage)
{
    const pipe_ret_t none;
    EXPECT_FALSE(none.isSuccessful());
    EXPECT_EQ(none.message(), "");
    EXPECT_TRUE(pipe_ret_t::success().isSuccessful());
    EXPECT_EQ(pipe_ret_t::success().message(), "");
    EXPECT_EQ(pipe_ret_t::success().error(), 0);
    pipe_ret_t moved = pipe_ret_t::failure("why", EPIPE);
    pipe_ret_t target(true, "");
    target = std::move(moved);
    EXPECT_FALSE(target.isSuccessful());
    EXPECT_EQ(target.message(), "why");
    EXPECT_EQ(target.error(), EPIPE);
    EXPECT_EQ(pipe_ret_t(std::move(target)).error(), EPIPE);
}

TEST(FdWaitTest, ZeroSecondsLooksAndReturnsAtOnce)
{
    CListener listener;
    CPeer peer;
    ASSERT_TRUE(peer.Connect(listener.Port()));
    CPeer accepted(listener.Accept());
    FileDescriptor fd;
    fd.set(accepted.Fd());
    EXPECT_EQ(fd_wait::waitFor(fd, 0), fd_wait::TIMEOUT);
    ASSERT_TRUE(peer.Send("x"));
    EXPECT_EQ(fd_wait::waitFor(fd, 1), fd_wait::SUCCESS);
    EXPECT_EQ(fd_wait::waitFor(fd, 0), fd_wait::SUCCESS);
    FileDescriptor closed;
    closed.set(accepted.Fd());
    accepted.Close();
    EXPECT_EQ(fd_wait::waitFor(closed, 0), fd_wait::FAILURE);
}

TEST(TcpClientTest, ServerThatClosesGivesOneDisconnectionThenCloseSucceedsOnce)
{
    CListener listener;
    CRecord record;
    TcpClient client;
    EXPECT_EQ(client.close().message(), "client is already closed");  // never connected
    client_observer_t quiet = Recording(record);
    quiet.incomingPacketHandler = nullptr;  // an empty handler is skipped, the other still runs
    client.subscribe(quiet);

    ASSERT_TRUE(client.connectTo("127.0.0.1", listener.Port()).isSuccessful());
    ::close(listener.Accept());
    ASSERT_TRUE(record.WaitForEnds(1));
    EXPECT_EQ(record.Ends(), std::vector<std::string>{"failed Server closed connection"});

    const pipe_ret_t closed = client.close();
    EXPECT_TRUE(closed.isSuccessful());
    EXPECT_EQ(closed.message(), "");
    const pipe_ret_t again = client.close();
    EXPECT_FALSE(again.isSuccessful());
    EXPECT_EQ(again.message(), "client is already closed");
    EXPECT_EQ(record.Ends().size(), 1u);
}

TEST(TcpClientTest, FailedConnectsLeaveNoDescriptorAndTheClientClosed)
{
    CListener refusing;
    const uint16_t nobody = TcpTest::FreePort();
    TcpClient client;
    const size_t before = TcpTest::OpenDescriptors();
    struct Case_t
    {
        std::string address;
        unsigned timeout;
        std::string interfaceName;
        std::string message;
        int error;  // the system's number, 0 for the library's own text
    };
    const Case_t cases[] = {
        {"nohost.invalid", 0, "", "Failed to resolve hostname", 0},
        {"", 0, "", "Failed to resolve hostname", 0},
        {"127.0.0.1", 0, "", "Connection refused", ECONNREFUSED},
        {"127.0.0.1", 2, "", "Connection refused", ECONNREFUSED},  // the socket's error after the wait
        {"127.0.0.1", 0, "nosuchnic0", "No such device", ENODEV},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.address + " " + c.interfaceName);
        const pipe_ret_t ret = client.connectTo(c.address, nobody, c.timeout, c.interfaceName);
        EXPECT_FALSE(ret.isSuccessful());
        if (c.interfaceName.empty() || ::geteuid() == 0)
        {
            EXPECT_EQ(ret.message(), c.message);
            EXPECT_EQ(ret.error(), c.error);
        }
        EXPECT_EQ(TcpTest::OpenDescriptors(), before);
        EXPECT_EQ(client.close().message(), "client is already closed");
    }
}

TEST(TcpClientTest, ConnectTimeOutNamesTheCause)
{
    // A listener whose queue is full drops further SYNs, so the connect can only run out of time.
    CListener full(0);
    std::vector<std::unique_ptr<CPeer>> queued;
    for (int i = 0; i < 4; ++i)
    {
        queued.push_back(std::make_unique<CPeer>());
        ::fcntl(queued.back()->Fd(), F_SETFL, O_NONBLOCK);
        queued.back()->Connect(full.Port());
    }
    TcpClient client;
    const size_t before = TcpTest::OpenDescriptors();
    const pipe_ret_t ret = client.connectTo("127.0.0.1", full.Port(), 1);
    EXPECT_FALSE(ret.isSuccessful());
    EXPECT_EQ(ret.message(), "Connection timed out");
    EXPECT_EQ(ret.error(), ETIMEDOUT);
    EXPECT_EQ(TcpTest::OpenDescriptors(), before);
}

TEST(TcpClientTest, ExchangesBytesInChunksOfAtMost4096)
{
    CListener listener;
    CRecord record;
    TcpClient client;
    client.subscribe(Recording(record));
    ASSERT_TRUE(client.connectTo("localhost", listener.Port(), 3).isSuccessful());  // a name resolves
    CPeer server(listener.Accept());

    const std::string big(10000, 'b');
    ASSERT_TRUE(server.Send(big));
    ASSERT_TRUE(record.WaitForBytes(big.size()));
    EXPECT_EQ(record.Bytes(), big);
    for (const std::string& chunk : record.Chunks())
    {
        EXPECT_GT(chunk.size(), 0u);
        EXPECT_LE(chunk.size(), 4096u);
    }

    EXPECT_TRUE(client.sendMsg("", 0).isSuccessful());
    const std::string bytes("\r\n\x00\x03\x11 end", 9);
    const pipe_ret_t sent = client.sendMsg(bytes.data(), bytes.size());
    EXPECT_TRUE(sent.isSuccessful());
    EXPECT_EQ(sent.message(), "");
    EXPECT_EQ(server.Receive(bytes.size()), bytes);

    // Closing stops the receive thread without a disconnection event.
    EXPECT_TRUE(client.close().isSuccessful());
    EXPECT_TRUE(server.SeesEnd());
    EXPECT_TRUE(record.Ends().empty());
}

TEST(TcpClientTest, ResetByThePeerEndsWithTheSystemTextAndSendsFailWithoutASignal)
{
    CListener listener;
    CRecord record;
    TcpClient client;
    client.subscribe(Recording(record));
    ASSERT_TRUE(client.connectTo("127.0.0.1", listener.Port()).isSuccessful());
    CPeer(listener.Accept()).Reset();
    ASSERT_TRUE(record.WaitForEnds(1));
    EXPECT_EQ(record.Ends(), std::vector<std::string>{"failed Connection reset by peer"});

    // The socket stays open until close: a send to the reset connection fails, the process goes on.
    const std::string bytes(1000, 's');
    const pipe_ret_t sent = client.sendMsg(bytes.data(), bytes.size());
    EXPECT_FALSE(sent.isSuccessful());
    EXPECT_EQ(sent.message(), "Broken pipe");
    EXPECT_TRUE(client.close().isSuccessful());
}

TEST(TcpClientTest, ConnectToOnAnUnclosedClientClosesItFirst)
{
    CListener first;
    CListener second;
    CRecord record;
    TcpClient client;
    client.subscribe(Recording(record));
    ASSERT_TRUE(client.connectTo("127.0.0.1", first.Port()).isSuccessful());
    CPeer firstServer(first.Accept());

    const size_t before = TcpTest::OpenDescriptors();
    ASSERT_TRUE(client.connectTo("127.0.0.1", second.Port()).isSuccessful());
    CPeer secondServer(second.Accept());
    EXPECT_TRUE(firstServer.SeesEnd());
    EXPECT_EQ(TcpTest::OpenDescriptors(), before + 1);  // the second server's end only
    ASSERT_TRUE(secondServer.Send("two"));
    ASSERT_TRUE(record.WaitForBytes(3));
    EXPECT_EQ(record.Bytes(), "two");
    EXPECT_TRUE(record.Ends().empty());
}

TEST(TcpClientTest, KeepAliveSetsTheSocketOptions)
{
    CListener listener;
    TcpClient client;
    ASSERT_TRUE(client.connectTo("127.0.0.1", listener.Port()).isSuccessful());
    CPeer server(listener.Accept());
    EXPECT_TRUE(client.setKeepAlive(10, 4, 3).isSuccessful());
    EXPECT_FALSE(
        client.setKeepAlive(-1, 4, 3).isSuccessful());  // refused by the system: the message says why
    EXPECT_EQ(client.setKeepAlive(-1, 4, 3).message(), "Invalid argument");
}

TEST(TcpClientTest, WorksWithDescriptorsAbove1024)
{
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < 1200)
    {
        rlimit raised = limit;
        raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, 2048);
        if (raised.rlim_cur < 1200 || ::setrlimit(RLIMIT_NOFILE, &raised) != 0)
            GTEST_SKIP() << "cannot open 1100 descriptors here";
    }
    std::vector<int> held;
    for (int i = 0; i < 1100; ++i)
        held.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));

    CListener listener;
    CRecord record;
    TcpClient client;
    client.subscribe(Recording(record));
    ASSERT_TRUE(client.connectTo("127.0.0.1", listener.Port(), 2).isSuccessful());
    CPeer server(listener.Accept());
    ASSERT_TRUE(server.Send("high"));
    ASSERT_TRUE(record.WaitForBytes(4));
    EXPECT_EQ(record.Bytes(), "high");
    EXPECT_TRUE(client.sendMsg("up", 2).isSuccessful());
    EXPECT_EQ(server.Receive(2), "up");
    EXPECT_TRUE(client.close().isSuccessful());

    for (int fd : held)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}
