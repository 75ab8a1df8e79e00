// The camera relay's own cost: relay passes per second of UvcStream on modelled nodes that fill
// and send every buffer at once, so that only the relay's work and its V4L2 calls are measured.
// One pass takes a frame from the camera to the output node and a sent buffer back to the camera.
// A camera at 60 frames per second needs 60 passes a second; the goal is at least 10000, so that
// the relay thread stays far below a frame time.

#include <benchmark/benchmark.h>

#include <fcntl.h>

#include "FakeV4l2.h"
#include "UvcStream.h"
#include "V4l2Io.h"

static void RelayPasses(benchmark::State& state)
{
    FakeV4l2 fake;
    fake.AddNode("/bench/capture", FakeV4l2::CAPTURE_CAPS);
    fake.AddNode("/bench/output", FakeV4l2::OUTPUT_CAPS);
    fake.SetAutoDone("/bench/capture", true);
    fake.SetAutoDone("/bench/output", true);
    const int capture = V4l2Io::Open("/bench/capture", O_RDWR);
    const int output = V4l2Io::Open("/bench/output", O_RDWR);
    UvcStream stream;
    stream.Initialize(capture, output);
    if (stream.StartStreaming() != 0)
    {
        state.SkipWithError("the stream does not start");
        return;
    }
    // The first frame starts the output; from then on each pass moves one buffer each way.
    stream.ProcessSrcVideo();
    for (auto _ : state)
    {
        stream.ProcessSrcVideo();
        stream.ProcessSinkVideo();
    }
    if (stream.IsStreamFailure() || stream.GetOutputCount() != 1)
        state.SkipWithError("the relay did not keep one buffer on the output");
    state.counters["passes_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    stream.StopStreaming();
    V4l2Io::Close(capture);
    V4l2Io::Close(output);
}
BENCHMARK(RelayPasses);
