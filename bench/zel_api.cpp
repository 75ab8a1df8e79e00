// The management API on loopback: reads and one-operation transactions per second on a kept-alive
// connection, and the time from a write to its event on the stream. The backend is an in-memory
// map, so what is measured is the transport.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "CApiServer.h"
#include "IApiBackend.h"
#include "Path.h"

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using nlohmann::json;
using tcp = net::ip::tcp;

namespace
{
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
            const CChange change{op.label, op.inst, m_Value, op.value};
            m_Value = op.value;
            for (auto& [id, callback] : m_Subscribers)
            {
                callback(change);
            }
        }
        return CResult::Ok();
    }
    CResult RowCreate(const std::string&, const std::string&, const json&) override { return CResult::Ok(); }
    CResult RowDestroy(const std::string&, const std::string&) override { return CResult::Ok(); }
    CResult Schema() override { return CResult::Ok(); }
    bool UploadLimit(const std::string&, uint64_t&) override { return false; }
    CResult Upload(const std::string&, const std::string&, const std::string&) override { return CResult::Ok(); }
    uint64_t Subscribe(const CEventFilter&, ChangeCallback_t callback) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Subscribers[m_Next] = std::move(callback);
        return m_Next++;
    }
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
        config.port = 0;
        config.tokenFile = "/var/config/zel/api-token";
        config.uploadDir = "/mnt/upload";
        config.sdpDir = "/rfs/active/sdp";
        m_Server = std::make_unique<ZEL::CApiServer>(m_Backend, config);
        m_Server->Start();
        std::ifstream(m_Root(config.tokenFile)) >> m_Token;
    }
    QW::Path::CScopedRoot m_Root;
    CMapBackend m_Backend;
    std::unique_ptr<ZEL::CApiServer> m_Server;
    std::string m_Token;
};

class CClient
{
public:
    explicit CClient(uint16_t port) : m_Socket(m_Io)
    {
        m_Socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        m_Socket.set_option(tcp::no_delay(true));
    }
    unsigned Call(http::verb method, const std::string& target, const std::string& token, const std::string& body)
    {
        http::request<http::string_body> req(method, target, 11);
        req.set(http::field::host, "127.0.0.1");
        req.set(http::field::authorization, "Bearer " + token);
        req.body() = body;
        req.prepare_payload();
        http::write(m_Socket, req);
        http::response<http::string_body> res;
        http::read(m_Socket, m_Buffer, res);
        return res.result_int();
    }
    tcp::socket& Socket() { return m_Socket; }

private:
    net::io_context m_Io;
    tcp::socket m_Socket;
    beast::flat_buffer m_Buffer;
};

const char* const TXN = R"({"ops":[{"label":"unitStatus","inst":".0","value":"%d"}]})";

std::string Txn(int64_t n)
{
    char text[128];
    std::snprintf(text, sizeof text, TXN, static_cast<int>(n));
    return text;
}
}  // namespace

static void BM_ApiRead(benchmark::State& state)
{
    CBench bench;
    CClient client(bench.m_Server->GetPort());
    for (auto _ : state)
    {
        if (client.Call(http::verb::get, "/api/v1/vars?name=unitStatus.0", bench.m_Token, "") != 200)
        {
            state.SkipWithError("read failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ApiRead)->UseRealTime();

static void BM_ApiTransaction(benchmark::State& state)
{
    CBench bench;
    CClient client(bench.m_Server->GetPort());
    int64_t n = 0;
    for (auto _ : state)
    {
        if (client.Call(http::verb::post, "/api/v1/txn", bench.m_Token, Txn(++n)) != 200)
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
    CClient writer(bench.m_Server->GetPort());
    CClient stream(bench.m_Server->GetPort());
    const std::string open = "GET /api/v1/events?label=unitStatus HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                             bench.m_Token + "\r\n\r\n";
    net::write(stream.Socket(), net::buffer(open));
    std::string got;
    net::read_until(stream.Socket(), net::dynamic_buffer(got), ": subscribed\n\n");
    got.clear();
    int64_t n = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        writer.Call(http::verb::post, "/api/v1/txn", bench.m_Token, Txn(++n));
        const size_t end = net::read_until(stream.Socket(), net::dynamic_buffer(got), "\n\n");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        got.erase(0, end);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ApiWriteToEvent)->UseManualTime();
