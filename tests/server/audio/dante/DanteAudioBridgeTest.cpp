// DanteAudioReceiver and DanteAudioSender on the fake Dante side: blocks cut at 32 samples and at
// the ring's end, the sender's lead and what it writes, the silence detector, and the threads'
// attach, retry and reset against the fake in this process and as its own program.

#include "DanteTestSupport.h"

#include "../../LogCapture.h"
#include "DanteAudioReceiver.h"
#include "DanteAudioSender.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <vector>

extern char** environ;

namespace
{
using DanteTest::CDanteFixture;
using DanteTest::CWaiter;
using Block_t = DanteAudio::Block_t;
using Metadata_t = DanteAudio::AudioMetadata_t;

class DanteBridgeTest : public CDanteFixture
{
protected:
    // Records the receiver's blocks (their first slice) and metadata.
    void Listen(DanteAudioReceiver& receiver)
    {
        receiver.SubscribeAudio(QW::CFunctor<void(uint64_t, const Block_t&)>::FromCallable(
            [this](uint64_t, const Block_t& block) {
                m_Events.Update([&]
                                { m_Blocks.push_back(block.empty() ? QW::CSlice<int32_t>() : block[0]); });
            }));
        receiver.SubscribeAudioMetadata(QW::CFunctor<void(const Metadata_t&)>::FromCallable(
            [this](const Metadata_t& metadata)
            { m_Events.Update([&] { m_Metadata.push_back(metadata); }); }));
    }
    size_t BlockCount()
    {
        return m_Events.Read([&] { return m_Blocks.size(); });
    }

    CWaiter m_Events;
    std::vector<QW::CSlice<int32_t>> m_Blocks;
    std::vector<Metadata_t> m_Metadata;
};

FakeDanteModule::Config_t Ring(uint32_t samplesPerChannel, uint32_t rx = 2, uint32_t tx = 2)
{
    FakeDanteModule::Config_t config;
    config.samplesPerChannel = samplesPerChannel;
    config.rxChannels = rx;
    config.txChannels = tx;
    return config;
}

TEST_F(DanteBridgeTest, ABlockReachingTheRingsEndIsJoinedFromItsLastAndFirstSamples)
{
    FakeDanteModule& fake = Fake(Ring(4106));
    fake.Header().period_count = 256;  // 4096 samples in: 10 short of the end
    DanteAudioReceiver receiver("DanteEP");
    Listen(receiver);
    ASSERT_EQ(receiver.Attach(), 0);
    receiver.Reset();
    EXPECT_EQ(receiver.GetPosition(), 4096u);
    ASSERT_EQ(m_Metadata.size(), 1u);
    EXPECT_EQ(m_Metadata[0].channels, 2u);
    EXPECT_EQ(m_Metadata[0].samplesPerChannel, 4106u);
    EXPECT_EQ(m_Metadata[0].sampleRate, 48000u);

    fake.Advance(2);
    receiver.Transfer(2);
    ASSERT_EQ(m_Blocks.size(), 1u);
    ASSERT_EQ(m_Blocks[0].Length(), 64u) << "32 samples of both channels";
    for (uint32_t i = 0; i < 32; ++i)
        for (uint32_t j = 0; j < 2; ++j)
            ASSERT_EQ(m_Blocks[0][i * 2 + j], fake.ToneSample(j, 4096 + i)) << i << " " << j;
    EXPECT_EQ(fake.RxRing(1)[0], m_Blocks[0][10 * 2 + 1]) << "sample 10 is the ring's first";
    EXPECT_EQ(receiver.GetPosition(), 22u);
    EXPECT_EQ(receiver.GetStatus().maxNumSamples, 32u);
}

TEST_F(DanteBridgeTest, BatchesAreCutIntoBlocksOf32AndWholeRingsAreSkipped)
{
    struct Case_t
    {
        uint32_t periods;
        std::vector<size_t> blocks;  // samples per channel
        uint32_t position;           // after the batch, from 0
    };
    std::vector<size_t> beyondARing(21, 32);
    beyondARing.push_back(22);
    const std::vector<Case_t> cases = {
        {5, {32, 32, 16}, 80},
        {2, {32}, 32},
        // 4800 samples of a 4106 ring: only the 694 beyond the whole ring move.
        {300, beyondARing, 694},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.periods);
        Fake(Ring(4106));
        m_Blocks.clear();
        DanteAudioReceiver receiver("DanteEP");
        Listen(receiver);
        ASSERT_EQ(receiver.Attach(), 0);
        receiver.Reset();
        receiver.Transfer(c.periods);
        std::vector<size_t> sizes;
        for (const auto& block : m_Blocks)
            sizes.push_back(block.Length() / 2);
        EXPECT_EQ(sizes, c.blocks);
        EXPECT_EQ(receiver.GetPosition(), c.position);
    }
}

TEST_F(DanteBridgeTest, TheSendersLeadFollowsItsLatencyAndTheRate)
{
    struct Case_t
    {
        uint32_t latencyMs;
        uint32_t rate;
        uint64_t periodCount;
        uint32_t position;
    };
    const std::vector<Case_t> cases = {
        {0, 48000, 0, 240},
        {5, 48000, 0, 240},
        {10, 96000, 0, 960},
        {5, 0, 0, 240},
        {5, 48000, 300, (240 + 300 * 16) % 4096},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.latencyMs) + " ms at " + std::to_string(c.rate));
        FakeDanteModule& fake = Fake();
        fake.Header().sample_rate = c.rate;
        fake.Header().period_count = c.periodCount;
        DanteAudioSender sender("DanteEP");
        sender.SetTxLatency(c.latencyMs);
        ASSERT_EQ(sender.Attach(), 0);
        sender.Reset();
        EXPECT_EQ(sender.GetPosition(), c.position);
        EXPECT_EQ(sender.GetMetadata().channels, 2u);
    }
}

TEST_F(DanteBridgeTest, TheSenderWritesWhatItsSourceGivesIntoTheChannelsItCovers)
{
    FakeDanteModule& fake = Fake(Ring(4106, 2, 3));
    fake.Header().period_count = 0;
    DanteAudioSender sender("DanteEP");
    sender.SetTxLatency(0);
    uint64_t pulled = 0;
    std::vector<uint32_t> counts;
    bool fill = true;
    // Two channels of every pulled sample: channel j of sample n is n * 10 + j + 1.
    sender.SubscribeAudio(QW::CFunctor<void(uint32_t, Block_t&)>::FromCallable(
        [&](uint32_t count, Block_t& block)
        {
            counts.push_back(count);
            if (!fill)
                return;
            QW::CSlice<int32_t> slice(size_t(count) * 2);
            for (uint32_t i = 0; i < count; ++i, ++pulled)
                for (uint32_t j = 0; j < 2; ++j)
                    slice[i * 2 + j] = int32_t(pulled * 10 + j + 1);
            block.push_back(slice);
        }));
    ASSERT_EQ(sender.Attach(), 0);
    // From the lead of 240 to 26 samples short of the ring's end.
    sender.Reset();
    sender.Transfer(240);  // 3840 samples: 120 pulls of 32
    ASSERT_EQ(sender.GetPosition(), 4080u);
    counts.clear();
    sender.Transfer(3);  // 48 samples: 26 to the end, then 6 from the start, then 16
    EXPECT_EQ(counts, (std::vector<uint32_t>{26, 6, 16}));
    EXPECT_EQ(sender.GetPosition(), 22u);
    for (uint32_t i = 0; i < 4106; ++i)
    {
        // Sample n went to ring position (240 + n) % 4106.
        const uint64_t n = (i + 4106 - 240) % 4106;
        if (n >= pulled)
            continue;
        ASSERT_EQ(fake.TxRing(0)[i], int32_t(n * 10 + 1)) << i;
        ASSERT_EQ(fake.TxRing(1)[i], int32_t(n * 10 + 2)) << i;
        ASSERT_EQ(fake.TxRing(2)[i], 0) << "a channel the source does not cover stays as it was";
    }

    // A source that fills nothing moves nothing, and nothing is written past the ring's end.
    fill = false;
    sender.Transfer(1);
    EXPECT_EQ(sender.GetPosition(), 22u);
}

TEST_F(DanteBridgeTest, TheReceiverAttachesOnceTheDanteSideIsThereAndTellsSoundFromSilence)
{
    LogCapture log("kvz.DanteAudioReceiver");
    DanteAudioReceiver receiver("DanteEP");
    Listen(receiver);
    testing::internal::CaptureStderr();
    receiver.Start();
    ASSERT_TRUE(log.WaitForLine("Failed to connect to shared memory: " + std::string(std::strerror(ENOENT))));
    testing::internal::GetCapturedStderr();

    FakeDanteModule::Config_t config = Ring(48000, 8, 2);
    FakeDanteModule& fake = Fake(config);
    ASSERT_TRUE(m_Events.WaitFor([&] { return !m_Metadata.empty(); }));
    EXPECT_EQ(m_Events.Read([&] { return m_Metadata.back().channels; }), 8u);
    EXPECT_FALSE(receiver.GetStatus().active);

    // One whole ring of tone (one second at 48 kHz) makes the audio valid.
    // The receiver weighs a block after handing it on, so its status can trail the last block.
    const auto blocksAndActive = [&](size_t blocks, bool active)
    {
        return m_Events.WaitFor([&] { return m_Blocks.size() >= blocks && receiver.GetStatus().active == active; });
    };
    fake.Advance(3000);
    ASSERT_TRUE(blocksAndActive(1500, true));
    EXPECT_EQ(m_Events.Read([&] { return m_Blocks.back().Length(); }), 32u * 8);
    EXPECT_EQ(receiver.GetStatus().maxNumSamples, 48000u);

    fake.Advance(3000, false);
    ASSERT_TRUE(blocksAndActive(3000, false)) << "one second of silence";
    fake.Advance(3000);
    ASSERT_TRUE(blocksAndActive(4500, true));
    receiver.ClearStatus();
    EXPECT_FALSE(receiver.GetStatus().active) << "until a second of sound has come again";
    EXPECT_EQ(receiver.GetStatus().maxNumSamples, 0u);
    const auto lines = log.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line)
                            { return line.find("Failed to connect") != std::string::npos; }),
              1)
        << "one line per distinct error";
    receiver.Stop();
}

TEST_F(DanteBridgeTest, TheSenderFollowsADanteSideThatEndsAndComesBack)
{
    FakeDanteModule& fake = Fake();
    // Declared before the sender, whose thread calls them until it ends.
    CWaiter events;
    size_t resets = 0;
    DanteAudioSender sender("DanteEP");
    sender.SubscribeAudioMetadata(QW::CFunctor<void(const Metadata_t&)>::FromCallable(
        [&](const Metadata_t&) { events.Update([&] { ++resets; }); }));
    sender.SubscribeAudio(QW::CFunctor<void(uint32_t, Block_t&)>::FromCallable(
        [&](uint32_t count, Block_t& block) { block.push_back(QW::CSlice<int32_t>(size_t(count) * 2)); }));
    sender.Start();
    ASSERT_TRUE(events.WaitFor([&] { return resets == 1; }));
    fake.Advance(4);
    ASSERT_TRUE(events.WaitFor([&] { return sender.GetStatus().maxNumSamples == 64; }));

    fake.Destroy();  // alive 0, the names gone
    Fake();
    ASSERT_TRUE(events.WaitFor([&] { return resets == 2; })) << "attached again, and reset";
    sender.Stop();
}

TEST_F(DanteBridgeTest, TheFakeProgramServesAReceiverOfThisRoot)
{
    const std::string program = std::string(KORVALEN_BINARY_DIR) + "/sim/korvalen-dante-fake";
    const std::string root = QW::Path::Root();
    std::vector<std::string> args = {program, "--root", root, "--rx", "4", "--split"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);

    DanteAudioReceiver receiver("DanteEP");
    Listen(receiver);
    receiver.Start();
    ASSERT_TRUE(m_Events.WaitFor([&] { return m_Blocks.size() >= 10; }));
    EXPECT_EQ(m_Events.Read([&] { return m_Metadata.back().channels; }), 4u);
    const QW::CSlice<int32_t> block = m_Events.Read([&] { return m_Blocks.back(); });
    EXPECT_TRUE(std::any_of(block.begin(), block.end(), [](int32_t s) { return s != 0; })) << "the tone";
    receiver.Stop();

    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Dante::Buffers buffers;
    EXPECT_EQ(buffers.connect("DanteEP", false), ENOENT) << "the fake takes its names with it";
}
}  // namespace
