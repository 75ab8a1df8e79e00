// The library against socat, a TCP peer that no one here wrote.

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "../../../support/CommandRun.h"
#include "../../../support/TempFolder.h"
#include "TcpClient.h"
#include "TcpServer.h"
#include "TcpTestSupport.h"

namespace
{
const char* const kSocat = "/usr/bin/socat";
}

TEST(SocatPeerTest, ClientBytesComeBackFromAnEchoServer)
{
    const uint16_t port = TcpTest::FreePort();
    TcpTest::CProgram echo(
        {kSocat, "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr", "PIPE"});
    TcpTest::CRecord record;
    TcpClient client;
    client_observer_t observer;
    observer.incomingPacketHandler = [&](const char* msg, size_t size)
    { record.Chunk("", std::string(msg, size)); };
    client.subscribe(observer);
    ASSERT_TRUE(
        TcpTest::UntilConnected([&] { return client.connectTo("127.0.0.1", port, 1).isSuccessful(); }));

    std::string bytes;
    for (int i = 0; i < 64; ++i)
        bytes += char(i * 7);
    ASSERT_TRUE(client.sendMsg(bytes.data(), bytes.size()).isSuccessful());
    ASSERT_TRUE(record.WaitForBytes(bytes.size()));
    EXPECT_EQ(record.Bytes(), bytes);
    EXPECT_TRUE(client.close().isSuccessful());
}

TEST(SocatPeerTest, ServerAnswersAClientAndClosesIt)
{
    TestSupport::CTempFolder scratch("korvalen-tcp");
    TcpServer server;
    TcpTest::CRecord record;
    server_observer_t observer;
    observer.incomingPacketHandler = [&](const std::string& ip, uint16_t, const std::string& msg)
    { record.Chunk(ip, msg); };
    server.subscribe(observer);
    uint16_t port = 0;
    ASSERT_TRUE(TcpTest::UntilConnected(
        [&]
        {
            port = TcpTest::FreePort();
            return server.start(port, 64, true).isSuccessful();
        }));

    auto peer = std::async(std::launch::async,
                           [&]
                           {
                               return TestSupport::RunCommand(
                                   {kSocat, "-t", "5", "-", "TCP:127.0.0.1:" + std::to_string(port)},
                                   scratch.Path(), "ping\n");
                           });
    EXPECT_EQ(server.acceptClient(10), "127.0.0.1");
    ASSERT_TRUE(record.WaitForBytes(5));
    EXPECT_EQ(record.Bytes(), "ping\n");
    EXPECT_TRUE(server.sendToClient("127.0.0.1", "pong\n", 5).isSuccessful());
    EXPECT_TRUE(server.close("127.0.0.1").isSuccessful());
    const TestSupport::CommandResult result = peer.get();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "pong\n");
}
