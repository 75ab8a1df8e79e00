// The RTCP media-info reports: building and reading the packets an encoder rewrites on every change
// of what they describe, and the decoder's receive poll, which runs every 100 ms while the IP input
// is active (four packet reads of 177 words, the decoding and up to 15 publications).
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "CSchedule.h"
#include "CServerOpts.h"
#include "CZelServer.h"
#include "Clock.h"
#include "IpmxFpgaHal.h"
#include "Path.h"
#include "RtcpController.h"

namespace
{
// Times the RTCP report path with a real controller and data server over registers held in memory.
// An encoder unit builds the packets from its data model; two benchmarks parse each packet
// straight back, while the third loads them into a window's receive buffers for a decoder unit's
// controller to poll. The server, HAL and schedule are declared before the controller that is
// given them, so it is destroyed first. The polling runs on a manual clock, so no round has to
// wait for its period.
constexpr IpmxCommon::IpmxType_e kVideo = IpmxCommon::IPMX_TYPE_VIDEO;
constexpr IpmxCommon::IpmxType_e kAudio = IpmxCommon::IPMX_TYPE_AUDIO;

// Plain registers, and the RTCP receive buffers answering with the packets the sender wrote.
class RtcpWindow : public IMemAdapter
{
public:
    using IMemAdapter::Read;
    using IMemAdapter::Write;
    uint32_t Read(uint32_t offset) override
    {
        if (offset == IpmxFpgaHal::RTCP_RX_DATA)
        {
            // The channel and index come from earlier register writes, so a reader must select
            // both before it reads data. The remainder keeps the channel within the eight buffers.
            const std::vector<uint32_t>& packet = m_Rx[m_Words[IpmxFpgaHal::RTCP_RX_CHANNEL / 4] % 8];
            const uint32_t index = m_Words[IpmxFpgaHal::RTCP_RX_INDEX / 4];
            // A read past the packet's end gives zero, as does any read of a channel that was
            // never filled.
            return index < packet.size() ? packet[index] : 0;
        }
        // A packet is reported as present at every poll, so no round is cut short for lack of one.
        if (offset == IpmxFpgaHal::RTCP_RX_VALID)
            return 1;
        return offset / 4 < m_Words.size() ? m_Words[offset / 4] : 0;
    }
    void Write(uint32_t offset, uint32_t value) override
    {
        if (offset / 4 < m_Words.size())
            m_Words[offset / 4] = value;
    }
    bool IsValid() const override { return true; }
    // The channel is not reduced here as it is in the read, so it must be 0 to 7.
    void SetRx(uint32_t channel, const std::vector<uint32_t>& words) { m_Rx[channel] = words; }

private:
    std::vector<uint32_t> m_Words = std::vector<uint32_t>(0x93000 / 4);
    std::vector<uint32_t> m_Rx[8];
};

// A unit's data model on a private board root.
struct Unit_t
{
    explicit Unit_t(bool encoder)
    {
        // Parents come first, since mkdir creates one level at a time.
        for (const char* folder : {"/rfs", "/rfs/active", "/rfs/active/boot"})
            ::mkdir(root(folder).c_str(), 0755);
        ::symlink(encoder ? "lite_transmit.bit" : "lite_receive.bit", root("/rfs/active/boot/system.bit").c_str());
        opts = std::make_unique<ZEL::CServerOpts>(1, argv, std::string(KORVALEN_SOURCE_DIR) + "/schema", root.Folder());
        server = std::make_unique<ZEL::CZelServer>(*opts);
        server->StartServer();
        attached = std::make_unique<ZEL::CAttachedThread>(server->GetDataEngine());
        server->GetDataEngine().CreateGroup("Unit", ".0", nullptr);
        server->GetDataEngine().UpdateVar("unitMode", ".0", encoder ? "2" : "1");
    }
    ~Unit_t()
    {
        // The attachment was made from the server's data engine, so it goes before the server
        // stops.
        attached.reset();
        server->Stop();
    }
    // Declared first and so destroyed last: the private root outlasts the server and options that
    // were set up on it.
    QW::Path::CScopedRoot root;
    char program[8] = "bench";
    char* argv[2] = {program, nullptr};
    std::unique_ptr<ZEL::CServerOpts> opts;
    std::unique_ptr<ZEL::CZelServer> server;
    std::unique_ptr<ZEL::CAttachedThread> attached;
};

void BuildAndRead(benchmark::State& state, uint8_t index, IpmxCommon::IpmxType_e type)
{
    Unit_t unit(true);
    RtcpWindow window;
    IpmxFpgaHal hal(window);
    QW::CSchedule schedule;
    RtcpController controller(*unit.server, schedule, hal);
    for (auto _ : state)
    {
        // Fetching the parameters is inside the loop, so its cost counts along with building and
        // parsing.
        const QW::CSlice<uint32_t> words =
            RtcpController::GetTranslateParamToBuffer(index, type, controller.GetRtcpParam(index, type));
        controller.ParsePacket(index, type, words);
        benchmark::DoNotOptimize(words.Data());
    }
}

void BM_RtcpVideoPacketBuildAndParse(benchmark::State& state)
{
    BuildAndRead(state, 0, kVideo);
}
BENCHMARK(BM_RtcpVideoPacketBuildAndParse);

void BM_RtcpAudioPacketBuildAndParse(benchmark::State& state)
{
    BuildAndRead(state, 1, kAudio);
}
BENCHMARK(BM_RtcpAudioPacketBuildAndParse);

void Noop() {}

void BM_RtcpReceivePoll(benchmark::State& state)
{
    QW::Clock::CManualScope clock;
    std::vector<std::vector<uint32_t>> sent;
    {
        Unit_t sender(true);
        RtcpWindow window;
        IpmxFpgaHal hal(window);
        QW::CSchedule schedule;
        RtcpController controller(*sender.server, schedule, hal);
        for (const uint8_t index : {0, 1})
            for (const IpmxCommon::IpmxType_e type : {kVideo, kAudio})
            {
                const QW::CSlice<uint32_t> words =
                    RtcpController::GetTranslateParamToBuffer(index, type, controller.GetRtcpParam(index, type));
                // Copied out, because the packets are needed after the sender is gone.
                sent.emplace_back(words.begin(), words.end());
            }
    }
    Unit_t unit(false);
    unit.server->GetDataEngine().CreateGroup("InputSelection", ".0", nullptr);
    unit.server->GetDataEngine().UpdateVar("inputselectionActiveSrc", ".0", "3");
    RtcpWindow window;
    // The packets were stored as index 0 video, index 0 audio, index 1 video, index 1 audio, so
    // sent[2], the video of index 1, goes to channel 3. Channel 2 stays empty.
    const uint32_t channels[] = {0, 1, 3, 4};
    for (size_t i = 0; i < 4; ++i)
        window.SetRx(channels[i], sent[i]);
    IpmxFpgaHal hal(window);
    QW::CSchedule schedule;
    RtcpController controller(*unit.server, schedule, hal);
    schedule.AddEvent(QW::CFunctor<void()>(&Noop), 0, false);
    // One pass before timing starts, which keeps its work out of the result.
    schedule.ProcessSchedule();
    for (auto _ : state)
    {
        // Moves time on by exactly one period, so the poll falls due again in each round. The
        // packets never change, so the result is for repeated identical reports.
        QW::Clock::AdvanceMs(RtcpController::STATUS_PERIOD_MS);
        schedule.ProcessSchedule();
    }
}
BENCHMARK(BM_RtcpReceivePoll);
}  // namespace
