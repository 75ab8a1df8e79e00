// The Dante receiver's transfer, which runs on its real-time thread once per batch of periods:
// eight receive channels read out of their rings into one interleaved block and handed to a
// subscriber. A period of 16 samples at 48 kHz lasts 333 us; the goal is a transfer of one period
// within 10 us, so the thread keeps up with room to spare. A batch of 6 periods (96 samples, three
// blocks) is measured too.
#include <benchmark/benchmark.h>

#include "CThread.h"
#include "DanteAudioReceiver.h"
#include "FakeDanteModule.h"
#include "Path.h"

namespace
{
void ReceiverTransfer(benchmark::State& state)
{
    QW::CThread::SetRealtimeAllowed(false);
    QW::Path::CScopedRoot root;
    FakeDanteModule::Config_t config;
    config.rxChannels = 8;
    config.samplesPerChannel = 4800;
    FakeDanteModule fake(config);
    if (!fake.Create())
    {
        state.SkipWithError(fake.Error().c_str());
        return;
    }
    fake.Advance(300);  // a whole ring of tone
    DanteAudioReceiver receiver("DanteEP");
    int64_t samples = 0;
    receiver.SubscribeAudio(QW::CFunctor<void(uint64_t, const DanteAudio::Block_t&)>::FromCallable(
        [&](uint64_t, const DanteAudio::Block_t& block) { samples += int64_t(block[0].Length()); }));
    if (receiver.Attach() != 0)
    {
        state.SkipWithError("cannot attach");
        return;
    }
    receiver.Reset();
    const uint32_t periods = uint32_t(state.range(0));
    for (auto _ : state)
        receiver.Transfer(periods);
    state.SetItemsProcessed(samples);
    state.counters["samples_per_channel"] = double(periods * config.samplesPerPeriod);
}
BENCHMARK(ReceiverTransfer)->Arg(1)->Arg(6);
}  // namespace
