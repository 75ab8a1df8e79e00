// The whole data-model server on loopback: management-API reads and one-operation transactions per
// second on a kept-alive connection and the time from a write to its event on the stream, all
// through the engine's pipeline; and korvalen-server as a process: the time from exec until it
// reports unitServerStatus.0 = "1", its resident memory once idle, and the time from SIGTERM to its
// exit.
#include <benchmark/benchmark.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/ApiTestClient.h"
#include "../tests/support/ServerOptions.h"
#include "../tests/support/ServerProcess.h"
#include "../tests/support/TempFolder.h"
#include "CServerOpts.h"
#include "CZelServer.h"
#include "Path.h"

namespace
{
namespace fs = std::filesystem;
using TestSupport::ApiTestClient;

struct CInProcess
{
    CInProcess()
    {
        m_Opts = TestSupport::MakeServerOpts(
            {"korvalen-server", "--root", m_Root.Folder(), "--listen", "127.0.0.1:0"});
        m_Server = std::make_unique<ZEL::CZelServer>(*m_Opts);
        m_Server->GetDataEngine().CreateGroup("NetworkSettings", ZEL::COid(".0"), nullptr);
        m_Server->GetDataEngine().UpdateVar("unitStatus", ZEL::COid(".0"), "1");
        m_Server->StartServer();
        m_Server->StartListening();
        std::ifstream(QW::Path::Resolve(ZEL::CZelServer::API_TOKEN_FILE)) >> m_Token;
    }
    ApiTestClient Client() { return ApiTestClient(m_Server->GetListenPort(), m_Token); }

    QW::Path::CScopedRoot m_Root;
    std::unique_ptr<ZEL::CServerOpts> m_Opts;
    std::unique_ptr<ZEL::CZelServer> m_Server;
    std::string m_Token;
};

std::string HostnameTxn(int64_t n)
{
    return R"({"ops":[{"label":"networksettingsHostnameNew","inst":".0","value":"unit-)" + std::to_string(n) +
           R"("}]})";
}
}  // namespace

static void BM_ServerRead(benchmark::State& state)
{
    CInProcess server;
    ApiTestClient client = server.Client();
    for (auto _ : state)
    {
        if (client.Get("/api/v1/vars?name=unitStatus.0").status != 200)
        {
            state.SkipWithError("read failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ServerRead)->UseRealTime();

static void BM_ServerTransaction(benchmark::State& state)
{
    CInProcess server;
    ApiTestClient client = server.Client();
    int64_t n = 0;
    for (auto _ : state)
    {
        if (client.Post("/api/v1/txn", HostnameTxn(++n)).status != 200)
        {
            state.SkipWithError("transaction failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ServerTransaction)->UseRealTime();

// Saved one-operation transactions per second on 1 and 16 kept-alive connections, one writer
// thread per connection: every answer waits until its value is on disk, and the writes that arrive
// together share one write of the file (the counter: file writes per transaction). The server is
// built by the first thread before any thread starts its loop, and taken down by it once every
// thread has finished.
static std::unique_ptr<CInProcess> g_SavedServer;
static std::atomic<uint64_t> g_SavedTransactions{0};
static void BM_ServerSavedTransaction(benchmark::State& state)
{
    uint64_t writesBefore = 0;
    if (state.thread_index() == 0)
    {
        g_SavedServer = std::make_unique<CInProcess>();
        g_SavedTransactions = 0;
        writesBefore = g_SavedServer->m_Server->GetDataEngine().SavedWrites();
    }
    std::optional<ApiTestClient> client;
    int64_t n = state.thread_index() * 1000000000LL;
    for (auto _ : state)
    {
        if (!client)
        {
            client.emplace(g_SavedServer->m_Server->GetListenPort(), g_SavedServer->m_Token);
        }
        if (client->Post("/api/v1/txn", HostnameTxn(++n)).status != 200)
        {
            state.SkipWithError("transaction failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    g_SavedTransactions += state.iterations();
    if (state.thread_index() == 0)
    {
        // Every thread has ended its loop, so every answer has come and the count is whole.
        const uint64_t writes = g_SavedServer->m_Server->GetDataEngine().SavedWrites() - writesBefore;
        state.counters["writes_per_txn"] =
            static_cast<double>(writes) / static_cast<double>(std::max<uint64_t>(1, g_SavedTransactions));
        client.reset();
        g_SavedServer.reset();
    }
}
BENCHMARK(BM_ServerSavedTransaction)->Threads(1)->Threads(16)->UseRealTime();

// From sending a one-operation transaction to reading its change on an open event stream.
static void BM_ServerWriteToEvent(benchmark::State& state)
{
    CInProcess server;
    ApiTestClient writer = server.Client();
    ApiTestClient stream = server.Client();
    stream.Send(
        "GET /api/v1/events?label=networksettingsHostnameNew HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
        server.m_Token + "\r\n\r\n");
    std::string got;
    if (!stream.ReadUntil(": subscribed\n\n", got))
    {
        state.SkipWithError("no event stream");
        return;
    }
    int64_t n = 0;
    for (auto _ : state)
    {
        got.clear();
        const std::string value = "unit-" + std::to_string(++n) + "\"";
        const auto start = std::chrono::steady_clock::now();
        writer.Post("/api/v1/txn", HostnameTxn(n));
        if (!stream.ReadUntil(value, got))
        {
            state.SkipWithError("event missing");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ServerWriteToEvent)->UseManualTime();

// korvalen-server from exec to unitServerStatus.0 = "1" on a fresh board root (first start: the
// token is made, nothing is saved yet); the counters are the resident memory a second later and the
// time from SIGTERM until the process has exited (the goal is under a second).
static void BM_ServerProcessStart(benchmark::State& state)
{
    double rss = 0;
    double stopMs = 0;
    for (auto _ : state)
    {
        TestSupport::CTempFolder folder("korvalen-bench");
        if (folder.Path().empty())
        {
            state.SkipWithError("no temporary root");
            break;
        }
        const fs::path& root = folder.Path();
        TestSupport::ServerProcess::PrepareRoot(root);
        TestSupport::ServerProcess process(std::string(KORVALEN_BINARY_DIR) + "/server/korvalen-server");
        const auto start = std::chrono::steady_clock::now();
        process.Start(root, TestSupport::ServerProcess::FreePort());
        const bool ready = process.WaitReady();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!ready)
        {
            state.SkipWithError("the server did not start");
            break;
        }
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        rss = process.ResidentKiB();
        const auto stopping = std::chrono::steady_clock::now();
        process.Signal(SIGTERM);
        int code = 0;
        if (!process.WaitExit(std::chrono::seconds(20), code) || code != 0)
        {
            state.SkipWithError("the server did not stop cleanly");
            break;
        }
        stopMs = std::max(
            stopMs,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopping).count());
        state.ResumeTiming();
    }
    state.counters["idle_rss_KiB"] = rss;
    state.counters["slowest_stop_ms"] = stopMs;
}
BENCHMARK(BM_ServerProcessStart)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
