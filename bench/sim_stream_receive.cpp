// The simulated board's receive path in packets per second: the depacketiser alone on a 1080p-like
// H.264 stream (FU-A packets of 1300 bytes, a frame's last packet with the marker), and the whole
// path on loopback, from the socket into the receive ring with a reader taking every batch at once.
// A 1080p60 stream at 100 Mbit/s is some 9600 packets a second: the goal is ten times that.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RtpDepacketizer.h"
#include "SimStreamReceiver.h"

namespace
{
constexpr size_t kPayload = 1300;
constexpr int kPacketsPerFrame = 100;

// Builds one frame as RTP packets of 1314 bytes: 12 of RTP header, 2 of FU-A header and kPayload
// of data. The sequence number is the caller's and runs on from frame to frame, wrapping from
// 65535 to 0. Restarting it for each frame would look like loss or reordering to a receiver.
std::vector<std::string> Frame(uint16_t& sequence, uint32_t timeStamp)
{
    std::vector<std::string> packets;
    for (int i = 0; i < kPacketsPerFrame; ++i)
    {
        const bool first = i == 0;
        const bool last = i + 1 == kPacketsPerFrame;
        // The marker bit sits above payload type 96, so the second byte is 0x60, or 0xE0 in the
        // last packet. 0x7C is the FU indicator (type 28), and the FU header after it is 0x81 for
        // the first packet, 0x01 between and 0x41 for the last, all of NAL type 1.
        std::string packet = {char(0x80), char((last ? 0x80 : 0) | 96), char(sequence >> 8), char(sequence),
                              char(timeStamp >> 24), char(timeStamp >> 16), char(timeStamp >> 8), char(timeStamp),
                              1, 2, 3, 4, '\x7C', char((first ? 0x80 : 0) | (last ? 0x40 : 0) | 1)};
        packet.append(kPayload, char(i));
        packets.push_back(packet);
        ++sequence;
    }
    return packets;
}

void Depacketize(benchmark::State& state)
{
    size_t units = 0;
    CRtpDepacketizer depacketizer([&](const CRtpDepacketizer::Nal_t&) { ++units; });
    uint16_t sequence = 0;
    uint32_t timeStamp = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // 1500 ticks of the 90 kHz RTP clock are one frame at 60 per second. The packets are built
        // with the timer paused, so only Push is measured.
        const std::vector<std::string> frame = Frame(sequence, timeStamp += 1500);
        state.ResumeTiming();
        for (const std::string& packet : frame)
            depacketizer.Push(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(),
                              CRtpDepacketizer::CODEC_H264);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPacketsPerFrame);
    state.counters["units"] = double(units);
}
BENCHMARK(Depacketize);

void SocketToRing(benchmark::State& state)
{
    std::vector<uint32_t> window(0x9A000 / 4);
    std::vector<uint8_t> ring(CSimStreamReceiver::kRingSize);
    CSimStreamReceiver model(window.data(), ring.data(), {"lo"});
    model.Reset();
    // Binding to port 0 lets the kernel choose a free port, which getsockname writes back into
    // "to". The probe is closed before the model needs the port, and "to" stays the senders'
    // destination.
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof to;
    ::bind(probe, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&to), &length);
    ::close(probe);
    const uint16_t port = ntohs(to.sin_port);
    window[CSimStreamReceiver::kRingEnable / 4] = 1;
    window[CSimStreamReceiver::kPayloadTypes / 4] = 0x63626160;
    window[CSimStreamReceiver::kRxTableData / 4] = 0x80000551;
    window[(CSimStreamReceiver::kRxTableData + 8) / 4] = INADDR_LOOPBACK >> 16;
    window[(CSimStreamReceiver::kRxTableData + 12) / 4] = (INADDR_LOOPBACK & 0xFFFF) << 16 | port;
    window[CSimStreamReceiver::kRxTableStrobe / 4] = 0;
    // Model time in nanoseconds, moved on by hand in the loop, so settling costs no real waiting.
    uint64_t now = 1700000000ull * 1000000000ull;
    model.Step(now);
    if (!model.Receiving())
    {
        state.SkipWithError(model.Error().c_str());
        return;
    }
    const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    uint16_t sequence = 0;
    uint32_t timeStamp = 0;
    auto release = [&]
    {
        const uint32_t write = window[CSimStreamReceiver::kRingWriteIndex / 4];
        for (uint32_t i = window[CSimStreamReceiver::kRingReadIndex / 4]; i != write; i = (i + 1) % CSimStreamReceiver::kBlocks)
        {
            benchmark::DoNotOptimize(ring[size_t(i) * CSimStreamReceiver::kBlockSize + 15]);
            window[CSimStreamReceiver::kRingRelease / 4] = 1;
            window[CSimStreamReceiver::kRingRelease / 4] = 0;
        }
    };
    for (auto _ : state)
    {
        // Unlike in Depacketize, building the packets and sending them are within the measured
        // time.
        for (const std::string& packet : Frame(sequence, timeStamp += 1500))
            ::sendto(sender, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        // Runs at least once after the sends. When a step reports something, the blocks are
        // released and the model is stepped again at the same time, before the clock moves on.
        do
        {
            now += CSimStreamReceiver::kSettleNs;
            if (model.Step(now))
            {
                release();
                model.Step(now);
            }
        } while (model.Busy());
    }
    ::close(sender);
    state.SetItemsProcessed(int64_t(state.iterations()) * kPacketsPerFrame);
    state.counters["lost"] = double(model.StreamCounts().lost);
}
BENCHMARK(SocketToRing);
}  // namespace
