// The management API on loopback: reads and one-operation transactions per second on a kept-alive
// connection, and the time from a write to its event on the stream. The backend is an in-memory
// map, so what is measured is the transport.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "../tests/support/ApiTestClient.h"
#include "CApiServer.h"
#include "IApiBackend.h"
#include "Path.h"

using nlohmann::json;
using TestSupport::ApiTestClient;

namespace
{
// Keeps one value, whatever variable is named: a read returns it and each operation overwrites it.
// One mutex guards the value, the subscriber map and the next id, so calls from several threads
// take turns.
class CMapBackend : public ZEL::IApiBackend
{
public:
    CResult Read(const std::vector<std::string>&) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return CResult::Ok(json{{"unitStatus", {{".0", m_Value}}}});
    }
    CResult Transaction(const std::vector<COpRequest>& ops) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const auto& op : ops)
        {
            // Built before m_Value is overwritten, so the change carries both the old and the new
            // value. From "0", the operations "1" and "2" give the changes 0 to 1 and 1 to 2.
            const CChange change{op.label, op.inst, m_Value, op.value};
            m_Value = op.value;
            for (auto& [id, callback] : m_Subscribers)
            {
                // Runs on the transaction's thread with m_Mutex held, so a callback must not call
                // back into this backend: the mutex is not recursive.
                callback(change);
            }
        }
        return CResult::Ok();
    }
    // The benchmarks send only reads, transactions and event streams, so these need no more than a
    // fixed answer.
    CResult RowCreate(const std::string&, const std::string&, const json&) override { return CResult::Ok(); }
    CResult RowDestroy(const std::string&, const std::string&) override { return CResult::Ok(); }
    CResult Schema() override { return CResult::Ok(); }
    bool UploadLimit(const std::string&, uint64_t&) override { return false; }
    CResult Upload(const std::string&, const std::string&, const std::string&) override { return CResult::Ok(); }
    // The filter is ignored, so each subscriber is called for every change, whatever its label.
    uint64_t Subscribe(const CEventFilter&, ChangeCallback_t callback) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Subscribers[m_Next] = std::move(callback);
        return m_Next++;
    }
    // Callbacks run under the same mutex, so once this returns the removed one is neither running
    // nor called again. An unknown id changes nothing.
    void Unsubscribe(uint64_t id) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Subscribers.erase(id);
    }
    bool IsSecret(const std::string&) const override { return false; }

private:
    std::mutex m_Mutex;
    std::string m_Value = "0";
    std::map<uint64_t, ChangeCallback_t> m_Subscribers;
    uint64_t m_Next = 1;
};

struct CBench
{
    CBench()
    {
        ZEL::CApiServer::CConfig config;
        // Port 0 lets the system pick a free port; Client() asks the server which one it got.
        config.port = 0;
        config.tokenFile = "/var/config/zel/api-token";
        config.uploadDir = "/mnt/upload";
        config.sdpDir = "/rfs/active/sdp";
        m_Server = std::make_unique<ZEL::CApiServer>(m_Backend, config);
        m_Server->Start();
        // Read after Start because nothing here writes the token file itself. The extraction stops
        // at white space, so a line end stays out of the token.
        std::ifstream(m_Root(config.tokenFile)) >> m_Token;
    }
    ApiTestClient Client() { return ApiTestClient(m_Server->GetPort(), m_Token); }

    // The order matters: members are destroyed in reverse, so the server goes before the backend
    // it was given and the root its files lie under.
    QW::Path::CScopedRoot m_Root;
    CMapBackend m_Backend;
    std::unique_ptr<ZEL::CApiServer> m_Server;
    std::string m_Token;
};

const char* const TXN = R"({"ops":[{"label":"unitStatus","inst":".0","value":"%d"}]})";

std::string Txn(int64_t n)
{
    char text[128];
    // The cast matches %d, so n has to stay within int. The fixed text is 55 characters and an int
    // adds at most 11, well inside the 128.
    std::snprintf(text, sizeof text, TXN, static_cast<int>(n));
    return text;
}
}  // namespace

static void BM_ApiRead(benchmark::State& state)
{
    CBench bench;
    ApiTestClient client = bench.Client();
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
// Wall-clock time, since the client thread spends much of a request waiting and its CPU time would
// leave that out.
BENCHMARK(BM_ApiRead)->UseRealTime();

static void BM_ApiTransaction(benchmark::State& state)
{
    CBench bench;
    ApiTestClient client = bench.Client();
    int64_t n = 0;
    for (auto _ : state)
    {
        if (client.Post("/api/v1/txn", Txn(++n)).status != 200)
        {
            state.SkipWithError("transaction failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ApiTransaction)->UseRealTime();

// From sending a one-operation transaction to reading its event on an open stream.
static void BM_ApiWriteToEvent(benchmark::State& state)
{
    CBench bench;
    ApiTestClient writer = bench.Client();
    ApiTestClient stream = bench.Client();
    stream.Send("GET /api/v1/events?label=unitStatus HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + bench.m_Token +
                "\r\n\r\n");
    std::string got;
    // The first write must wait for this line, or its event could pass before the subscription
    // exists and the loop would wait for it in vain.
    if (!stream.ReadUntil(": subscribed\n\n", got))
    {
        state.SkipWithError("no event stream");
        return;
    }
    int64_t n = 0;
    for (auto _ : state)
    {
        got.clear();
        // The closing quote makes the match exact: without it, waiting for 1 would also accept 12.
        const std::string value = "\"value\":\"" + std::to_string(++n) + "\"";
        // The clock spans the whole Post, answer included, so an event that arrives before the
        // answer still counts as the full round trip.
        const auto start = std::chrono::steady_clock::now();
        writer.Post("/api/v1/txn", Txn(n));
        if (!stream.ReadUntil(value, got))
        {
            state.SkipWithError("event missing");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ApiWriteToEvent)->UseManualTime();
