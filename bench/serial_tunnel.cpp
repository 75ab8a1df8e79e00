// The RS-232 tunnel's round trip: 64 bytes from a TCP peer through the tunnel server to the UART,
// echoed by the far end of the line and back to the peer, with SerialController on a
// pseudo-terminal (serialReadDataTimeout 0); beside it the same path through ser2net, the Debian
// serial-to-network proxy, on a pseudo-terminal with the same echo.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tests/server/network/tcp/TcpTestSupport.h"
#include "../tests/support/FreePort.h"
#include "../tests/support/Pty.h"
#include "../tests/support/ServerOptions.h"
#include "CServerDataEngine.h"
#include "CServerOpts.h"
#include "CZelServer.h"
#include "Path.h"
#include "RecordingMemAdapter.h"
#include "SerialController.h"

namespace
{
constexpr size_t kMessage = 64;

// The far end of the line: every byte that reaches it goes straight back.
class CEcho
{
public:
    explicit CEcho(const TestSupport::CPty& pty)
        : m_Pty(pty),
          m_Thread(
              [this]
              {
                  char buffer[4096];
                  while (!m_Stop)
                  {
                      pollfd ready{m_Pty.Master(), POLLIN, 0};
                      if (::poll(&ready, 1, 50) <= 0)
                          continue;
                      const ssize_t n = ::read(m_Pty.Master(), buffer, sizeof buffer);
                      if (n > 0)
                          m_Pty.Write(std::string(buffer, size_t(n)));
                  }
              })
    {
    }
    ~CEcho()
    {
        m_Stop = true;
        m_Thread.join();
    }

private:
    const TestSupport::CPty& m_Pty;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

void RoundTrips(benchmark::State& state, TcpTest::CPeer& peer)
{
    const std::string message(kMessage, 'm');
    for (auto _ : state)
    {
        if (!peer.Send(message) || peer.Receive(kMessage).size() != kMessage)
        {
            state.SkipWithError("the message did not come back");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TunnelRoundTrip64(benchmark::State& state)
{
    QW::Path::CScopedRoot root;
    TestSupport::CPty pty;
    pty.LinkAt(root("/dev/ttyUL2"));
    auto opts = TestSupport::MakeServerOpts({"korvalen-server", "--root", root.Folder()});
    ZEL::CZelServer server(*opts);
    server.StartServer();
    server.GetDataEngine().UpdateVar("serialReadDataTimeout", ZEL::COid(".1"), "0");
    RecordingMemAdapter window;
    const uint16_t port = TestSupport::FreePort();
    auto tunnel = std::make_unique<SerialController>(server, window, port);
    CEcho echo(pty);
    TcpTest::CPeer peer;
    if (!peer.Connect(port))
    {
        state.SkipWithError("the tunnel does not listen");
        return;
    }
    // Bytes go to the peers the tunnel server has counted.
    for (int i = 0; i < 1000 && server.GetDataEngine()
                                        .GetVar("bench", "serialConnectServerStatus", ZEL::COid(".1"))
                                        .Val()
                                        .ToString() != "1";
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    RoundTrips(state, peer);
    tunnel.reset();
    server.Stop();
}
BENCHMARK(BM_TunnelRoundTrip64)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_Ser2netRoundTrip64(benchmark::State& state)
{
    TestSupport::CPty pty;
    const uint16_t port = TestSupport::FreePort();
    // No character delay: like the tunnel with serialReadDataTimeout 0, it does not wait to gather.
    const std::string config = "connection: &bench#  accepter: tcp,127.0.0.1," + std::to_string(port) +
                               "#  connector: serialdev," + pty.SlavePath() +
                               ",115200n81,local#  options:#    chardelay: false";
    const pid_t ser2net = ::fork();
    if (ser2net == 0)
    {
        ::execl("/usr/sbin/ser2net", "ser2net", "-n", "-u", "-Y", config.c_str(), nullptr);
        ::_exit(127);
    }
    {
        CEcho echo(pty);
        std::unique_ptr<TcpTest::CPeer> peer;
        if (TcpTest::UntilConnected(
                [&]
                {
                    peer = std::make_unique<TcpTest::CPeer>();
                    return peer->Connect(port);
                }))
            RoundTrips(state, *peer);
        else
            state.SkipWithError("ser2net does not listen");
    }
    ::kill(ser2net, SIGTERM);
    ::waitpid(ser2net, nullptr, 0);
}
BENCHMARK(BM_Ser2netRoundTrip64)->UseRealTime()->Unit(benchmark::kMicrosecond);
}  // namespace
