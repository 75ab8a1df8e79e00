// The compressed-audio decoder service on a private board (the shared service fixture): when it
// decodes, what it publishes and when, how codec types and the input selection set it up or not,
// the mute that follows a rate change, and the whole path from received blocks through the ring
// reader, the decode chain and the PCM output, whose dump Debian's ffmpeg reads: ffmpeg's own AAC,
// and what our encode path writes into the ring.

#include "AudioDecoderService.h"

#include "../../support/FfmpegAudio.h"
#include "AudioFragmentOutput.h"
#include "AudioServiceTestSupport.h"

#include "../../support/ToneSecond.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>

namespace
{
namespace Ring = CompressedAudioRing;
using Input = AudioFragmentInput;

class AudioDecoderServiceTest : public AudioServiceTest::CServiceFixture<AudioDecoderService>
{
protected:
    // The active input IP with its audio in group `group`, the received codec `codec`.
    void Receive(const std::string& codec, const std::string& group = "2")
    {
        Publish("audiodecodeNativeCodecType", ".1", codec);
        Select("inputselectionAudioIpGroup", group);
        Select("inputselectionActiveSrc", "3");
    }
    void Sentinels()
    {
        for (const char* label : {"audiodecodeStatus", "audiodecodeNativeBitrate", "audiodecodeSampleRate",
                                  "audiodecodeChannelNumber"})
            Engine().UpdateVar(label, ZEL::COid(".1"), "7");
    }
    std::vector<std::string> Status()
    {
        return {Var("audiodecodeStatus"), Var("audiodecodeNativeBitrate"), Var("audiodecodeSampleRate"),
                Var("audiodecodeBitsPerSample"), Var("audiodecodeChannelNumber")};
    }
    bool Muted() const { return (m_Store.Word(0x908AC) & 1) != 0; }

    // Waits, 10 s at most (a guard against a hang only), until `count` blocks of sound in all have
    // gone out: the reader's thread takes the blocks, and its chain and the output follow on it.
    bool WaitForBlocks(size_t count)
    {
        for (int i = 0; i < 10000; ++i)
        {
            if (m_Store.WritesTo(AudioSoundOutput::REG_TIMESTAMP).size() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Lays the frames into the ring as receive blocks from the write index on, moves the write
    // index past them and waits until each has gone out as sound.
    bool Play(const std::vector<std::vector<uint8_t>>& frames)
    {
        const size_t before = m_Store.WritesTo(AudioSoundOutput::REG_TIMESTAMP).size();
        uint32_t at = m_Store.Word(Input::REG_WRITE_INDEX);
        for (size_t i = 0; i < frames.size(); ++i)
            at = AudioEncodeTest::LayFrame(m_Memory, at, frames[i], uint32_t(1000 + i), m_Counter);
        m_Store.SetWord(Input::REG_WRITE_INDEX, at);
        return WaitForBlocks(before + frames.size());
    }
    std::filesystem::path Dump() const { return m_Root("/dev/shm/audio_record_output.pcm"); }
    void MarkDump()
    {
        std::filesystem::create_directories(m_Root("/dev/shm"));
        std::ofstream(m_Root("/dev/shm/audio_record_output")).put('\n');
    }
    // The PCM dump as ffmpeg reads it: 32-bit little-endian samples, 48 kHz, two channels.
    std::vector<float> DumpedSound() const
    {
        return TestSupport::DecodeAudio(Dump(), {"-f", "s32le", "-ar", "48000", "-ac", "2"});
    }

    LogCapture m_Log{"kvz.decode.audio.1"};
    uint32_t m_Counter = 0;  // of the receive block laid last
};

TEST_F(AudioDecoderServiceTest, NotEnabledPublishesNothingDecodedOnce2000MsLater)
{
    Select("inputselectionActiveSrc", "3");
    Select("inputselectionAudioIpGroup", "1");
    Sentinels();
    Build();
    EXPECT_EQ(Lines(m_Log, "decoder not enabled"), 1u);
    Advance(1999);
    EXPECT_EQ(Var("audiodecodeSampleRate"), "7");
    Advance(1);
    EXPECT_EQ(Status(), (std::vector<std::string>{"2", "0", "0", "0", "0"}));
    // Once: no poll follows.
    Sentinels();
    Advance(6000);
    EXPECT_EQ(Var("audiodecodeSampleRate"), "7");
    EXPECT_EQ(Lines(m_Log, "Set Up audio decoder"), 0u);
    EXPECT_TRUE(m_Store.WritesTo(Input::REG_ENABLE).empty()) << "the reader never started";
}

TEST_F(AudioDecoderServiceTest, TheCodecTypeDecidesWhatIsSetUp)
{
    Build();
    Receive("2");
    EXPECT_EQ(Lines(m_Log, "Set Up audio decoder"), 1u);
    EXPECT_EQ(m_Store.WritesTo(Input::REG_ENABLE), (std::vector<uint32_t>{0, 1})) << "the reader started";
    EXPECT_EQ(Status(), (std::vector<std::string>{"2", "0", "0", "0", "2"})) << "nothing decoded yet";

    // "0" and "false" are no codec type: nothing is committed.
    const size_t commits = Lines(m_Log, "codecType:");
    Publish("audiodecodeNativeCodecType", ".1", "0");
    Publish("audiodecodeNativeCodecType", ".1", "false");
    EXPECT_EQ(Lines(m_Log, "codecType:"), commits);
    // An unchanged publication of a watched value rebuilds nothing either.
    Select("inputselectionActiveSrc", "3");
    EXPECT_EQ(Lines(m_Log, "Set Up audio decoder"), 1u);

    // "true" reads 1, PCM, which this service does not decode: torn down, published once.
    Sentinels();
    Publish("audiodecodeNativeCodecType", ".1", "true");
    EXPECT_EQ(Lines(m_Log, "Tear Down audio decoder"), 1u);
    EXPECT_EQ(Lines(m_Log, "The codecType(1) is unsupported"), 1u);
    EXPECT_EQ(Status(), (std::vector<std::string>{"2", "0", "0", "0", "0"}));
    Sentinels();
    Advance(6000);
    EXPECT_EQ(Var("audiodecodeStatus"), "7");

    // Codec type 3: a chain that decodes nothing, and the poll runs.
    Publish("audiodecodeNativeCodecType", ".1", "3");
    EXPECT_EQ(Lines(m_Log, "Set Up audio decoder"), 2u);
    Sentinels();
    Advance(2000);
    EXPECT_EQ(Var("audiodecodeStatus"), "2");
    Sentinels();
    Advance(2000);
    EXPECT_EQ(Var("audiodecodeStatus"), "2");

    // Another active input tears the path down.
    Select("inputselectionActiveSrc", "1");
    EXPECT_EQ(Lines(m_Log, "Tear Down audio decoder"), 2u);
    EXPECT_EQ(m_Store.WritesTo(Input::REG_ENABLE).size(), 4u);
}

TEST_F(AudioDecoderServiceTest, TheStatusFollowsWhatTheChainReports)
{
    Build();
    Receive("2");
    Vzm::AudioCodecInfo_t info;
    info.codec = Vzm::AudioCodecInfo_t::CODEC_AAC_ADTS;
    info.sampleRate = 44100;
    info.channels = 1;
    info.bitsPerSample = Vzm::AudioCodecInfo_t::BITS_FLOAT;
    m_Service->ReceiveAudioInfo(info);
    m_Service->ReceiveAudioBitrate(7999);
    Advance(2000);
    EXPECT_EQ(Status(), (std::vector<std::string>{"2", "7999", "44100", "4", "1"}));
    m_Service->ReceiveAudioBitrate(8000);
    Advance(2000);
    EXPECT_EQ(Var("audiodecodeStatus"), "1");

    // The published bit-depth codes of the info's codes 1 to 5 and others.
    const std::pair<uint32_t, uint32_t> depths[] = {{1, 1}, {2, 2}, {3, 3}, {4, 0}, {5, 4}, {0, 0}, {6, 0}};
    for (const auto& [code, published] : depths)
        EXPECT_EQ(AudioDecoderService::GetTranslateBitDepth(code), published) << code;
}

TEST_F(AudioDecoderServiceTest, EachRateChangeMutesTheSecondOutputUntil1000MsAfterTheLast)
{
    m_Store.SetWord(0x908AC, 0x30);
    Build();
    m_Service->ProcessAudioSampleRateChanged();
    EXPECT_TRUE(Muted());
    EXPECT_EQ(m_Store.Word(0x908AC), 0x31u) << "the other bits kept";
    Advance(500);
    m_Service->ProcessAudioSampleRateChanged();
    Advance(999);
    EXPECT_TRUE(Muted());
    Advance(1);
    EXPECT_FALSE(Muted());
    EXPECT_EQ(m_Store.Word(0x908AC), 0x30u);
}

// ffmpeg's 1 kHz tone in ADTS frames, laid into receive blocks, comes out of the PCM output's dump
// at its frequency and at the level ffmpeg's own decoder gives it; the rate change on the first
// block muted the second output for a second.
TEST_F(AudioDecoderServiceTest, FfmpegsAacPlaysOutAtItsToneAndLevel)
{
    const std::filesystem::path file = std::filesystem::path(m_Root.Folder()) / "tone.aac";
    TestSupport::EncodeAdtsTone(file, 48000, 2);
    const std::vector<std::vector<uint8_t>> frames = TestSupport::AdtsFrames(file);
    ASSERT_GT(frames.size(), 40u);
    MarkDump();
    Build();
    Receive("2");
    ASSERT_TRUE(Play(frames));
    EXPECT_TRUE(Muted());
    Advance(2000);
    EXPECT_FALSE(Muted());
    EXPECT_EQ(Status(), (std::vector<std::string>{"1", Var("audiodecodeNativeBitrate"), "48000", "4", "2"}));
    EXPECT_GT(std::stoul(Var("audiodecodeNativeBitrate")), 100000u);
    // Each block took the media timestamp of its own unit.
    const std::vector<uint32_t> stamps = m_Store.WritesTo(AudioSoundOutput::REG_TIMESTAMP);
    ASSERT_EQ(stamps.size(), frames.size());
    for (size_t i = 0; i < stamps.size(); ++i)
        EXPECT_EQ(stamps[i], 1000 + i) << i;
    Select("inputselectionActiveSrc", "1");

    const std::vector<float> played = DumpedSound();
    EXPECT_EQ(played.size(), frames.size() * 1024 * 2);
    EXPECT_NEAR(TestSupport::ToneFrequency(played, 48000), 1000.0, 10.0);
    const double level = TestSupport::Rms(TestSupport::DecodeAudio(file));
    ASSERT_GT(level, 0.01);
    EXPECT_NEAR(20 * std::log10(TestSupport::Rms(played) / level), 0.0, 1.0);
}

// Our own encode path's ring slots, made receive blocks as the network would deliver them, decode
// back to the tone it encoded.
TEST_F(AudioDecoderServiceTest, TheEncodePathsSlotsDecodeBackToItsTone)
{
    // A second of the generator's 1 kHz tone through the AAC chain and the ring writer.
    std::vector<std::vector<uint8_t>> slots;
    {
        AudioFragmentOutput writer;
        writer.Start();
        TestSupport::EncodeToneSecond(QW::MakeFunctor(&writer, &AudioFragmentOutput::ReceiveAccessUnit));
        const uint32_t count = m_Store.Word(Ring::REG_WRITE_OFFSET) / Ring::BLOCK_SIZE;
        for (uint32_t s = 0; s < count; ++s)
            slots.push_back(m_Memory.Ring(s * Ring::BLOCK_SIZE, Ring::BLOCK_SIZE));
    }
    ASSERT_GT(slots.size(), 40u);
    // Transmit slot to receive block: the position from byte 0, the first timestamp word, a
    // counter of our own; the payload as it is.
    uint32_t at = 0;
    size_t units = 0;
    for (const std::vector<uint8_t>& slot : slots)
    {
        const uint8_t position = slot[0] >> 6;
        units += position == Ring::SLICE_WHOLE || position == Ring::SLICE_LAST;
        std::vector<uint8_t> block = slot;
        std::fill(block.begin(), block.begin() + Ring::HEADER_SIZE, 0);
        std::copy(slot.begin() + Ring::TX_TIMESTAMPS, slot.begin() + Ring::TX_TIMESTAMPS + 4,
                  block.begin() + Ring::RX_TIMESTAMP);
        block[Ring::RX_SLICE] = uint8_t((++m_Counter % 64) << 2 | position);
        m_Memory.PutRing(at++ * Ring::BLOCK_SIZE, block);
    }
    MarkDump();
    Build();
    Receive("2");
    m_Store.SetWord(Input::REG_WRITE_INDEX, at);
    ASSERT_TRUE(WaitForBlocks(units));
    Select("inputselectionActiveSrc", "1");

    const std::vector<float> played = DumpedSound();
    EXPECT_GE(played.size(), size_t(47 * 1024 * 2));
    EXPECT_NEAR(TestSupport::ToneFrequency(played, 48000), 1000.0, 10.0);
    EXPECT_NEAR(20 * std::log10(TestSupport::Rms(played) / (0.1 / std::sqrt(2.0))), 0.0, 1.0) << "-20 dBFS";
}
}  // namespace
