// Data engine: UpdateVar with one subscriber, GetVar beside a bare map lookup, and the time from
// UpdateVar to the subscriber's HandleEvent.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <unordered_map>

#include "CServerDataEngine.h"
#include "IManagedEventSink.h"

namespace
{
// A one-group schema in a private folder; the saved values go there too.
class CBenchEngine
{
public:
    CBenchEngine()
    {
        m_Folder = std::filesystem::temp_directory_path() / ("zel_engine_bench." + std::to_string(::getpid()));
        std::filesystem::create_directories(m_Folder);
        std::ofstream(m_Folder / "schema.json") << R"({"tables": {"Bench": {"kind": "group", "variables": {
            "benchValue": {"type": "integer", "access": "status", "default": 0}}}}})";
        ZEL::CEngineConfig config;
        config.schemaPaths = {(m_Folder / "schema.json").string()};
        config.savedPath = (m_Folder / "saved.json").string();
        m_Engine = std::make_unique<ZEL::CServerDataEngine>(config);
        m_Engine->CreateGroup("Bench", ".1", nullptr);
        m_Engine->Start();
    }
    ~CBenchEngine()
    {
        m_Engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_Folder, ec);
    }
    ZEL::CServerDataEngine& Engine() { return *m_Engine; }

private:
    std::filesystem::path m_Folder;
    std::unique_ptr<ZEL::CServerDataEngine> m_Engine;
};

class CCountingSink : public ZEL::IManagedEventSink
{
public:
    void HandleEvent(const std::string&, const ZEL::COid&, const std::string&, const std::string&,
                     const ZEL::CParam&) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Count;
        m_Cv.notify_one();
    }
    void WaitFor(uint64_t count)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Cv.wait(lock, [&] { return m_Count >= count; });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    uint64_t m_Count = 0;
};

// Throughput: UpdateVar calls per second with one subscriber, deliveries included.
void BM_UpdateVarOneSubscriber(benchmark::State& state)
{
    CBenchEngine bench;
    CCountingSink sink;
    bench.Engine().Subscribe("benchValue", &sink, ".%");
    uint64_t n = 0;
    for (auto _ : state)
    {
        bench.Engine().UpdateVar("benchValue", ".1", std::to_string(++n));
    }
    sink.WaitFor(n);
    state.SetItemsProcessed(static_cast<int64_t>(n));
    bench.Engine().Unsubscribe("benchValue", &sink, ".%");
}
BENCHMARK(BM_UpdateVarOneSubscriber)->UseRealTime();

// Latency: each iteration is one UpdateVar and the wait for its HandleEvent.
void BM_UpdateVarToHandleEvent(benchmark::State& state)
{
    CBenchEngine bench;
    CCountingSink sink;
    bench.Engine().Subscribe("benchValue", &sink, ".%");
    uint64_t n = 0;
    double totalUs = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        bench.Engine().UpdateVar("benchValue", ".1", std::to_string(++n));
        sink.WaitFor(n);
        totalUs += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters["latency_us"] = n != 0 ? totalUs / static_cast<double>(n) : 0.0;
    bench.Engine().Unsubscribe("benchValue", &sink, ".%");
}
BENCHMARK(BM_UpdateVarToHandleEvent)->UseRealTime();

// A component's read: its instance held, as components hold theirs.
void BM_GetVar(benchmark::State& state)
{
    CBenchEngine bench;
    bench.Engine().UpdateVar("benchValue", ".1", "12345");
    const ZEL::COid inst(".1");
    for (auto _ : state)
    {
        ZEL::CRet ret = bench.Engine().GetVar("zel.server", "benchValue", inst);
        benchmark::DoNotOptimize(ret);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetVar);

// What GetVar is measured against (bench/api_peers.sh): the bare lookup and copy of a value text.
void BM_UnorderedMapFindAndCopy(benchmark::State& state)
{
    const std::unordered_map<std::string, std::string> values{{"benchValue.1", "12345"}, {"benchOther.1", "0"}};
    const std::string key = "benchValue.1";
    for (auto _ : state)
    {
        std::string value = values.find(key)->second;
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapFindAndCopy);
}  // namespace
