// PTP stack: what each received message costs on the engine's receive thread (time stamp, parse,
// the port's work under the stack's lock) and what a Delay_Req costs on its send thread. Counts
// allocations per message too: receiving and sending must allocate nothing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "PtpFrame.h"
#include "PtpMessage.h"
#include "PtpPort.h"
#include "PtpStack.h"

#include "../tests/support/PtpMessages.h"

namespace
{
std::atomic<uint64_t> s_Allocations{0};
}  // namespace

// The replacement below pairs malloc with free correctly; GCC only sees the free in the operator.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size)
{
    s_Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
    {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace
{
namespace Ptp = TestSupport::Ptp;

uint8_t MAC1[6] = {0x02, 0x00, 0x00, 0x36, 0x00, 0x01};
uint8_t MAC2[6] = {0x02, 0x00, 0x00, 0x36, 0x00, 0x02};
uint8_t IP1[4] = {10, 36, 0, 1};
uint8_t IP2[4] = {10, 36, 1, 1};

// A message in the engine's receive buffer.
struct Buffered_t
{
    explicit Buffered_t(const std::vector<uint8_t>& message) : words(125), length(message.size())
    {
        std::memcpy(words.data(), message.data(), message.size());
    }
    std::vector<uint32_t> words;
    size_t length;
};

int Hand(const Buffered_t& message)
{
    return ptp_net_vipa_set_rcv_ptp_pkt(message.words.data(), static_cast<uint32_t>(message.length), 0, 0x0A240002);
}

// The stack open, started and following master 1.
class Following
{
public:
    Following()
    {
        ptp_task_vipa_open(nullptr, nullptr, nullptr, MAC1, MAC2, IP1, IP2, 0);
        ptp_task_vipa_start();
        Hand(Buffered_t(Ptp::AnnounceOf(1, 128, 0)));
        Hand(Buffered_t(Ptp::AnnounceOf(1, 128, 1)));
    }
    ~Following() { ptp_task_vipa_close(); }
};

void BM_ParseAnnounce(benchmark::State& state)
{
    const std::vector<uint8_t> announce = Ptp::AnnounceOf(1, 128);
    PtpStack::Message_t message;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(PtpStack::ParseMessage(announce.data(), announce.size(), message));
    }
}
BENCHMARK(BM_ParseAnnounce);

// One two-step Sync and its Follow_Up from the master followed, as the receive thread hands them
// in: two messages per iteration.
void BM_HandInSyncAndFollowUp(benchmark::State& state)
{
    const Following stack;
    Buffered_t sync(Ptp::Sync(Ptp::MasterPort(1), 0, Ptp::Stamp(0), true));
    Buffered_t followUp(Ptp::FollowUp(Ptp::MasterPort(1), 0, Ptp::Stamp(1700000000)));
    uint16_t seq = 0;
    uint64_t allocations = 0;
    for (auto _ : state)
    {
        // The sequence id moves on as a master's does (octets 30 and 31 of either message).
        ++seq;
        auto* s = reinterpret_cast<uint8_t*>(sync.words.data());
        auto* f = reinterpret_cast<uint8_t*>(followUp.words.data());
        s[30] = f[30] = static_cast<uint8_t>(seq >> 8);
        s[31] = f[31] = static_cast<uint8_t>(seq);
        const uint64_t before = s_Allocations.load(std::memory_order_relaxed);
        benchmark::DoNotOptimize(Hand(sync));
        benchmark::DoNotOptimize(Hand(followUp));
        allocations += s_Allocations.load(std::memory_order_relaxed) - before;
    }
    state.SetItemsProcessed(2 * static_cast<int64_t>(state.iterations()));
    state.counters["allocations_per_message"] =
        benchmark::Counter(static_cast<double>(allocations) / (2.0 * static_cast<double>(state.iterations())));
}
BENCHMARK(BM_HandInSyncAndFollowUp);

// Announces of a master already known (the most common message after Sync and Follow_Up).
void BM_HandInAnnounce(benchmark::State& state)
{
    const Following stack;
    std::vector<Buffered_t> announces;
    for (uint16_t seq = 0; seq < 256; ++seq)
    {
        announces.emplace_back(Ptp::AnnounceOf(1, 128, seq));
    }
    size_t next = 0;
    uint64_t allocations = 0;
    for (auto _ : state)
    {
        const uint64_t before = s_Allocations.load(std::memory_order_relaxed);
        benchmark::DoNotOptimize(Hand(announces[next++ % announces.size()]));
        allocations += s_Allocations.load(std::memory_order_relaxed) - before;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["allocations_per_message"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_HandInAnnounce);

// A full delay measurement on the port itself: the Sync that makes a Delay_Req due, the frame
// built as it is handed out, and the master's Delay_Resp. Monotonic time moves on by a second
// between rounds, so a request is due at every Sync.
void BM_DelayRequestRoundTrip(benchmark::State& state)
{
    PtpStack::PtpPort port;
    port.SetSource(MAC1, 0x0A240001);
    uint64_t now = 1000 * uint64_t{PtpStack::NS_PER_S};
    port.Start(now);
    PtpStack::PtpPort::Reports_t reports;
    reports.reserve(16);
    PtpStack::Message_t message;
    for (uint16_t seq = 0; seq < 2; ++seq)
    {
        const std::vector<uint8_t> announce = Ptp::AnnounceOf(1, 128, seq);
        PtpStack::ParseMessage(announce.data(), announce.size(), message);
        port.Handle(message, 0x0A240002, 0, now, reports);
    }
    const std::vector<uint8_t> sync = Ptp::Sync(Ptp::MasterPort(1), 0, Ptp::Stamp(1700000000), false);
    PtpStack::Message_t syncMessage;
    PtpStack::ParseMessage(sync.data(), sync.size(), syncMessage);
    const std::vector<uint8_t> resp =
        Ptp::DelayResp(Ptp::MasterPort(1), 0, Ptp::Stamp(1700000000), port.Identity());
    PtpStack::Message_t respMessage;
    PtpStack::ParseMessage(resp.data(), resp.size(), respMessage);
    uint8_t frame[PTP_MAX_FRAME_LENGTH];
    uint64_t allocations = 0;
    int64_t frames = 0;
    for (auto _ : state)
    {
        const uint64_t before = s_Allocations.load(std::memory_order_relaxed);
        now += PtpStack::NS_PER_S;
        ++syncMessage.header.sequenceId;
        port.Handle(syncMessage, 0x0A240002, int64_t{1700000000} * PtpStack::NS_PER_S, now, reports);
        const size_t length = port.TakeDelayReq(frame, sizeof(frame), int64_t{1700000000} * PtpStack::NS_PER_S, now);
        frames += length > 0 ? 1 : 0;
        respMessage.header.sequenceId = static_cast<uint16_t>(frame[PtpStack::FRAME_OVERHEAD + 30] << 8 |
                                                              frame[PtpStack::FRAME_OVERHEAD + 31]);
        port.Handle(respMessage, 0x0A240002, 0, now, reports);
        allocations += s_Allocations.load(std::memory_order_relaxed) - before;
    }
    if (frames != static_cast<int64_t>(state.iterations()) || !port.HasDelay())
    {
        state.SkipWithError("a round without its Delay_Req or Delay_Resp");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["allocations_per_round"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_DelayRequestRoundTrip);
}  // namespace
