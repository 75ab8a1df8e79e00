// A simulated unit as run-sim runs it, encoder and decoder: korvalen-server on a board root that
// korvalen-sim made, with the board's devices beside it, from exec until it reports
// unitServerStatus.0 = "1"; the counter is its resident memory a second later, once idle.
#include <benchmark/benchmark.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../tests/support/CommandRun.h"
#include "../tests/support/ServerProcess.h"
#include "../tests/support/SimDevicesProcess.h"
#include "../tests/support/TempFolder.h"

namespace
{
namespace fs = std::filesystem;

const std::string kServer = std::string(KORVALEN_BINARY_DIR) + "/server/korvalen-server";
const std::string kSim = std::string(KORVALEN_BINARY_DIR) + "/sim/korvalen-sim";
const std::string kSchema = std::string(KORVALEN_SOURCE_DIR) + "/schema";
}  // namespace

// Argument 0: an encoder, 1: a decoder.
static void BM_SimulatedUnitStart(benchmark::State& state)
{
    // Each iteration makes a new board, starts the devices and then the server, and takes
    // everything down again. Any failure on the way ends the benchmark with an error.
    const std::string mode = state.range(0) == 0 ? "encoder" : "decoder";
    double rss = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Declared before the devices and the server, so it is destroyed after them and the board
        // root outlasts both.
        TestSupport::CTempFolder folder("korvalen-bench");
        const fs::path root = folder.Path() / mode;
        const TestSupport::CommandResult made =
            TestSupport::RunCommand({kSim, "init", "--mode", mode, root.string()}, folder.Path());
        TestSupport::SimDevicesProcess devices(kSim);
        if (made.status != 0 || !devices.Start(root))
        {
            state.SkipWithError("no simulated board");
            break;
        }
        TestSupport::ServerProcess server(kServer);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        server.Start(root, TestSupport::ServerProcess::FreePort(), {"--schema", kSchema});
        const bool ready = server.WaitReady();
        // With UseManualTime this is the time that gets reported: from just before Start until
        // WaitReady returns. Making the board, the idle second and the shutdown do not count.
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        if (!ready)
        {
            state.SkipWithError("the server did not start");
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Overwritten in each iteration, so the counter shows the last unit measured and not a
        // mean.
        rss = server.ResidentKiB();
        int code = 0;
        // The server has 30 seconds to exit after SIGTERM, and an exit code other than 0 counts as
        // a failure too.
        if (!server.Signal(SIGTERM) || !server.WaitExit(std::chrono::seconds(30), code) || code != 0)
        {
            state.SkipWithError("the server did not stop cleanly");
            break;
        }
        // Stopped after the server, which thus has its devices throughout its shutdown.
        devices.Stop();
        state.ResumeTiming();
    }
    state.counters["idle_rss_KiB"] = rss;
}
// The count is fixed because an iteration takes over a second of real time, far more than the time
// it reports.
BENCHMARK(BM_SimulatedUnitStart)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
