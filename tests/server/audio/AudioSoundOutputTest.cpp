// The PCM output on a private root's "/dev/mem" and a recording FPGA window: the register
// sequences of a rate change and of each block, the samples it lays into the PCM area, the media
// timestamps it matches to blocks, and the blocks it refuses.

#include "AudioSoundOutput.h"

#include "../LogCapture.h"
#include "AudioEncodeTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using AudioEncodeTest::CBoardMemory;
using AudioEncodeTest::CWindow;
using Output = AudioSoundOutput;
using Write_t = RecordingMemAdapter::Write_t;

// A stereo block of `samples` at `rate`: channel 0 sample i is i / 4096 and channel 1 minus that,
// which convert exactly to i × 2^19 and its negative.
Vzm::Sound Block(uint32_t rate, uint64_t pts, unsigned long samples = 1024)
{
    Vzm::Sound sound(samples, {Vzm::SoundInfo_t::CHANNEL_LAYOUT_STEREO, rate}, Vzm::Pcr(pts));
    for (unsigned long i = 0; i < samples; ++i)
    {
        sound.GetFloatChannel(0)[i] = float(i % 4096) / 4096.0f;
        sound.GetFloatChannel(1)[i] = -float(i % 4096) / 4096.0f;
    }
    return sound;
}

class AudioSoundOutputTest : public ::testing::Test
{
protected:
    AudioSoundOutputTest()
    {
        EXPECT_TRUE(m_Memory.IsReady());
        m_Output.SubscribeSampleRateChanged(QW::CFunctor<void()>::FromCallable(
            [this] { m_ToldAfter.push_back(m_Window.store.Writes().size()); }));
    }
    // The writes since the last call.
    std::vector<Write_t> Writes()
    {
        const std::vector<Write_t> writes = m_Window.store.Writes();
        m_Window.store.ClearRecord();
        return writes;
    }

    QW::Path::CScopedRoot m_Root;
    CBoardMemory m_Memory;
    CWindow m_Window;
    LogCapture m_Log{"kvz.AudioSoundOutput"};
    Output m_Output;
    std::vector<size_t> m_ToldAfter;  // writes made when the subscribers were told
};

TEST_F(AudioSoundOutputTest, ARateChangeClearsTheFifoTellsTheSubscribersAndSetsTheMasterClock)
{
    EXPECT_EQ(Writes(), (std::vector<Write_t>{{0x90858, 8192}}));
    m_Output.Start();
    const std::vector<Write_t> block = {{0x908CC, 0}, {0x90850, 0}, {0x90850, 1}};
    struct Case_t
    {
        uint32_t rate;
        std::vector<Write_t> change;  // before the block's own writes
    };
    const std::vector<Write_t> none;
    const Case_t cases[] = {
        {48000,
         {{0x9087C, 0}, {0x9087C, 1}, {0x90870, 24576000}, {0x90874, 148500000}, {0x90878, 1}, {0x90878, 0}}},
        {48000, none},
        {44100,
         {{0x9087C, 0}, {0x9087C, 1}, {0x90870, 22579200}, {0x90874, 148500000}, {0x90878, 1}, {0x90878, 0}}},
    };
    for (const Case_t& c : cases)
    {
        m_ToldAfter.clear();
        m_Output.ReceiveSound(Block(c.rate, 0));
        std::vector<Write_t> expected = c.change;
        expected.insert(expected.end(), block.begin(), block.end());
        EXPECT_EQ(Writes(), expected) << c.rate;
        EXPECT_EQ(m_ToldAfter, c.change.empty() ? std::vector<size_t>{} : std::vector<size_t>{2}) << c.rate;
    }

    // Rate 0 leaves the clock as it is; no conversion runs at no rate, so the block takes its
    // timestamp but nothing is laid out, and the reader may go on.
    m_Output.SetSendDoneFlag(false);
    m_Output.ReceiveSound(Block(0, 0));
    m_Output.ReceiveSound(Block(0, 0));
    EXPECT_EQ(Writes(), (std::vector<Write_t>{{0x908CC, 0}, {0x908CC, 0}}));
    EXPECT_TRUE(m_Output.GetSendDoneFlag());
    EXPECT_EQ(m_Log.Lines(),
              (std::vector<std::string>{"DEBUG Start(): start writing",
                                        "ERROR ConvertFloatToInt32(): Failed to initialize swr context"}));
}

TEST_F(AudioSoundOutputTest, ABlockIsLaidOutInterleavedAsSigned32BitSamplesThenStrobed)
{
    const std::vector<int32_t> before(4096, 0x7777);
    m_Memory.PutPcm(0, before);
    m_Output.Start();
    m_Output.SetSendDoneFlag(false);
    m_Output.ReceiveSound(Block(48000, 0));
    EXPECT_TRUE(m_Output.GetSendDoneFlag());
    const std::vector<int32_t> words = m_Memory.Pcm(0, 2049);
    ASSERT_EQ(words.size(), 2049u);
    for (uint32_t i = 0; i < 1024; ++i)
    {
        ASSERT_EQ(words[2 * i], int32_t(i << 19)) << i;
        ASSERT_EQ(words[2 * i + 1], -int32_t(i << 19)) << i;
    }
    EXPECT_EQ(words[2048], 0x7777) << "nothing past the block";
    const std::vector<Write_t> writes = Writes();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(std::vector<Write_t>(writes.end() - 2, writes.end()),
              (std::vector<Write_t>{{0x90850, 0}, {0x90850, 1}}));
}

TEST_F(AudioSoundOutputTest, EachBlockTakesTheTimestampOfItsUnitElseTheOldest)
{
    m_Output.Start();
    const auto played = [this](uint64_t pts)
    {
        Writes();
        m_Output.ReceiveSound(Block(48000, pts));
        return m_Window.store.WritesTo(0x908CC).at(0);
    };
    EXPECT_EQ(played(5), 0u) << "nothing recorded, nothing taken before";
    m_Output.ReceiveTimestamp(0, 11);
    m_Output.ReceiveTimestamp(90000, 22);
    m_Output.ReceiveTimestamp(180000, 33);
    EXPECT_EQ(played(90000), 22u);
    EXPECT_EQ(played(777), 11u) << "no match: the oldest";
    EXPECT_EQ(played(180000), 33u);
    EXPECT_EQ(played(180000), 11u) << "the list empty: the value the oldest-record rule took last";

    // Three hundred records are held; the 301st is dropped.
    for (uint32_t k = 0; k <= 300; ++k)
        m_Output.ReceiveTimestamp(k * 90000, 1000 + k);
    EXPECT_EQ(played(300 * 90000), 1000u);
    for (uint32_t k = 1; k < 300; ++k)
        ASSERT_EQ(m_Output.GetTimestamp(k * 90000), 1000 + k);
    EXPECT_EQ(m_Output.GetTimestamp(0), 1000u);
}

TEST_F(AudioSoundOutputTest, StoppedBlocksAndBlocksPastTheAreaAreDropped)
{
    Writes();
    m_Output.SetSendDoneFlag(false);
    m_Output.ReceiveSound(Block(48000, 0));
    EXPECT_TRUE(Writes().empty());
    EXPECT_FALSE(m_Output.GetSendDoneFlag()) << "stopped: the flag is left alone";
    EXPECT_TRUE(m_ToldAfter.empty());

    // Two channels of 32769 samples: one sample more than the area's 65536 words.
    const std::vector<int32_t> before(4, 0x7777);
    m_Memory.PutPcm(0, before);
    m_Output.Start();
    m_Output.ReceiveSound(Block(48000, 0, 32769));
    EXPECT_TRUE(m_Output.GetSendDoneFlag());
    EXPECT_TRUE(m_Window.store.WritesTo(0x90850).empty());
    EXPECT_EQ(m_Window.store.WritesTo(0x908CC).size(), 1u);
    EXPECT_EQ(m_Memory.Pcm(0, 4), before);
    EXPECT_EQ(
        m_Log.Lines().back(),
        "ERROR OutputSound(): a block of 32769 samples in 2 channels does not fit the PCM area, dropped");
    // 32768 samples fill it exactly.
    m_Output.ReceiveSound(Block(48000, 0, 32768));
    EXPECT_EQ(m_Window.store.WritesTo(0x90850), (std::vector<uint32_t>{0, 1}));
    m_Output.Stop();
}
}  // namespace
