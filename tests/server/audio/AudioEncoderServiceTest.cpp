// The compressed-audio encoder service on a private board: the data model with this checkout's
// schema, the FPGA window as a recording store, "/dev/mem" holding the PCM capture area and the
// compressed-audio ring, a pseudo-terminal as the capture's interrupt device, and the manual clock
// under the schedule the test runs. Its settings, its status, and the whole path from captured PCM
// to the ring, which Debian's ffprobe reads from the writer's dump.

#include "AudioEncoderService.h"

#include "../../support/FfmpegAudio.h"
#include "../../support/UioTerminal.h"
#include "AudioServiceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>

namespace
{
using AudioEncodeTest::Fill;
namespace Ring = CompressedAudioRing;

class AudioEncoderServiceTest : public AudioServiceTest::CServiceFixture<AudioEncoderService>
{
protected:
    AudioEncoderServiceTest() { EXPECT_TRUE(m_Uio.IsReady()); }
    // The capture's interrupt device goes after the service.
    ~AudioEncoderServiceTest() override { m_Service.reset(); }

    // One captured block: its first timestamp word is `first`; waits until the capture has
    // read its words (the chain and the writer follow on the capture thread).
    bool Block(uint32_t first)
    {
        const size_t before = Reads(AudioSoundInput::REG_TIMESTAMP_FIRST);
        m_Store.SetWord(AudioSoundInput::REG_TIMESTAMP_FIRST, first);
        m_Store.ScriptReads(AudioSoundInput::REG_FILL_LEVEL, {Fill(1056)});
        m_Uio.RaiseInterrupt(1);
        for (int i = 0; i < 10000; ++i)
        {
            m_Uio.DrainWrites();
            if (Reads(AudioSoundInput::REG_TIMESTAMP_FIRST) > before)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    TestSupport::CUioTerminal m_Uio;
};

TEST_F(AudioEncoderServiceTest, SettingsTranslateIntoTheChainsConfiguration)
{
    Build();
    struct Case_t
    {
        uint32_t mode, codecType, profile, bitrate, sampleRate;
        Vzm::AudioEncodeChain::Config_t expected;
    };
    const Case_t cases[] = {
        // Automatic: AAC LC in ADTS frames at 128 kbit/s, whatever the manual settings.
        {1, 1, 5, 3, 2, {Vzm::AudioCodecInfo_t::CODEC_AAC_ADTS, 1, 2, 44100, 128000}},
        // Manual codec 2, profile 1: raw units the writer frames.
        {2, 2, 1, 17, 3, {Vzm::AudioCodecInfo_t::CODEC_AAC_RAW, 0, 2, 48000, 448000}},
        {2, 2, 2, 3, 1, {Vzm::AudioCodecInfo_t::CODEC_AAC_ADTS, 1, 2, 32000, 32000}},
        {2, 2, 3, 18, 5, {Vzm::AudioCodecInfo_t::CODEC_UNSUPPORTED, 2, 2, 48000, 128000}},
        {2, 3, 4, 0, 0, {Vzm::AudioCodecInfo_t::CODEC_UNSUPPORTED, 3, 2, 48000, 128000}},
    };
    for (const Case_t& c : cases)
    {
        AudioEncoderService::Config_t config;
        config.mode = c.mode;
        config.codecType = c.codecType;
        config.profile = c.profile;
        config.bitrate = c.bitrate;
        config.inputSampleRate = c.sampleRate;
        const Vzm::AudioEncodeChain::Config_t chain = m_Service->GetTranslateConfig(config);
        EXPECT_EQ(chain.codec, c.expected.codec) << c.mode << c.codecType << c.profile;
        EXPECT_EQ(chain.profile, c.expected.profile);
        EXPECT_EQ(chain.sampleRate, c.expected.sampleRate);
        EXPECT_EQ(chain.bitrate, c.expected.bitrate);
    }
}

TEST_F(AudioEncoderServiceTest, EnablingAndDisablingSwitchTheSecondOutputAndPublishTheStatus)
{
    LogCapture log("kvz.encode.audio.1");
    Build();
    EXPECT_EQ(m_Store.WritesTo(0x916A4), std::vector<uint32_t>{1}) << "off by default";
    EXPECT_EQ(Var("audioencodeStatus"), "2");

    // Automatic mode on a PCM input at 44.1 kHz: set up, the capture armed.
    Select("inputselectionAudioSourceType", "3");
    Select("inputselectionAudioSampleRate", "2");
    ASSERT_EQ(Set({{"audioencodeState", "1"}}).Success(), true);
    EXPECT_EQ(m_Store.WritesTo(0x916A4).back(), 0u);
    EXPECT_EQ(Lines(log, "Set Up audio encoder"), 1u);
    EXPECT_EQ(Var("audioencodeOutputSampleRate"), "44100");
    EXPECT_EQ(Var("audioencodeOutputCodecType"), "2");
    EXPECT_EQ(Var("audioencodeOutputProfile"), "2");
    EXPECT_EQ(Var("audioencodeInputSourceType"), "3");
    EXPECT_EQ(Var("audioencodeOutputChannelNumber"), "2");
    EXPECT_EQ(m_Store.WritesTo(Ring::REG_WRITE_ENABLE).back(), 1u) << "the writer reset";

    // Disabling tears down and publishes status 2 and bitrate 0 once: no poll follows.
    ASSERT_EQ(Set({{"audioencodeState", "2"}}).Success(), true);
    EXPECT_EQ(Lines(log, "Tear Down audio encoder"), 1u);
    EXPECT_EQ(m_Store.WritesTo(0x916A4).back(), 1u);
    EXPECT_EQ(Var("audioencodeStatus"), "2");
    EXPECT_EQ(Var("audioencodeOutputBitrate"), "0");
    EXPECT_EQ(Var("audioencodeOutputSampleRate"), "0");
    Engine().UpdateVar("audioencodeStatus", ZEL::COid(".1"), "7");
    Advance(6000);
    EXPECT_EQ(Var("audioencodeStatus"), "7");
}

TEST_F(AudioEncoderServiceTest, InvalidAndUnsupportedInputsLeaveTheEncoderDown)
{
    LogCapture log("kvz.encode.audio.1");
    Build();
    ASSERT_EQ(Set({{"audioencodeState", "1"}}).Success(), true);
    EXPECT_EQ(Lines(log, "Ignore invalid config"), 1u) << "no source type yet";
    EXPECT_EQ(Var("audioencodeStatus"), "2");

    // A compressed input cannot be encoded in automatic mode.
    Select("inputselectionAudioSampleRate", "3");
    Select("inputselectionAudioSourceType", "2");
    EXPECT_EQ(Lines(log, "The codec is unsupported"), 1u);
    EXPECT_EQ(Var("audioencodeOutputCodecType"), "1");
    EXPECT_EQ(Var("audioencodeOutputProfile"), "0");
    EXPECT_EQ(Var("audioencodeStatus"), "2");
    EXPECT_EQ(Lines(log, "Set Up audio encoder"), 0u);

    // "true" is no source type; on the rate it reads 1; 0 and 1 are no source types either.
    const size_t commits = Lines(log, "inputSourceType:");
    Select("inputselectionAudioSourceType", "true");
    Select("inputselectionAudioSourceType", "1");
    EXPECT_EQ(Lines(log, "inputSourceType:"), commits);
    Select("inputselectionAudioSampleRate", "TRUE");
    EXPECT_EQ(Lines(log, "inputSourceType:2 inputSampleRate:1"), 1u);
    EXPECT_EQ(Lines(log, "The codec is unsupported"), 2u);

    // Two settings in one transaction: one commit.
    const size_t before = Lines(log, "mode:");
    ASSERT_EQ(Set({{"audioencodeMode", "2"}, {"audioencodeBitrate", "17"}}).Success(), true);
    EXPECT_EQ(Lines(log, "mode:"), before + 1);
    EXPECT_EQ(Lines(log, "mode:2 codecType:2 profile:1 bitrate:17"), 1u);
    EXPECT_EQ(Var("audioencodeOutputCodecType"), "2");
    EXPECT_EQ(Var("audioencodeOutputProfile"), "1");
    // Manual PCM is no codec of this encoder.
    ASSERT_EQ(Set({{"audioencodeCodec", "1"}}).Success(), true);
    EXPECT_EQ(Lines(log, "The codec is unsupported"), 3u);
    EXPECT_EQ(Var("audioencodeOutputProfile"), "0");
}

// The whole path in both framings: 2 s of tone captured block by block, encoded, written into the
// ring and dumped; every unit after the first carries the capture record of its own block.
TEST_F(AudioEncoderServiceTest, TwoSecondsOfCapturedToneReachTheRingAsAacThatFfprobeReads)
{
    std::filesystem::create_directories(m_Root("/dev/shm"));
    std::ofstream(m_Root("/dev/shm/audio_record_output")).put('\n');
    // The PCM ring: a 1 kHz tone at -20 dBFS, continuous over its four blocks (48 periods).
    std::vector<int32_t> words(AudioSoundInput::AUDIO_PCM_RING_SIZE / 4);
    for (size_t i = 0; i < words.size() / 2; ++i)
        words[2 * i] = words[2 * i + 1] =
            int32_t(std::lround(0.1 * 2147483647.0 * std::sin(2 * M_PI * 1000.0 * i / 48000)));
    m_Memory.PutPcm(0, words);
    Select("inputselectionAudioSourceType", "3");
    Select("inputselectionAudioSampleRate", "3");
    Build();

    struct Framing_t
    {
        std::vector<std::pair<std::string, std::string>> settings;
        std::string profile;
    };
    const Framing_t framings[] = {
        {{{"audioencodeState", "1"}, {"audioencodeMode", "1"}}, "LC"},  // codec 2
        {{{"audioencodeMode", "2"}, {"audioencodeCodec", "2"}, {"audioencodeCodecProfile", "1"}},
         "Main"},  // codec 4
    };
    for (const Framing_t& framing : framings)
    {
        SCOPED_TRACE(framing.profile);
        const std::string dump = m_Root("/dev/shm/audio_record_output.aac");
        std::filesystem::remove(dump);
        m_Memory.FillRing(0);
        ASSERT_EQ(Set(framing.settings).Success(), true);
        constexpr uint32_t kBlocks = 94;
        for (uint32_t k = 0; k < kBlocks; ++k)
            ASSERT_TRUE(Block(k)) << k;
        Advance(2000);
        EXPECT_EQ(Var("audioencodeStatus"), "1");
        EXPECT_GT(std::stoul(Var("audioencodeOutputBitrate")), 64000u);
        // Switching off drains the chain into the ring.
        ASSERT_EQ(Set({{"audioencodeState", "2"}}).Success(), true);

        // The units in the ring, each with the first timestamp word it was written with.
        std::vector<uint32_t> firstWords;
        const uint32_t slots = m_Store.Word(Ring::REG_WRITE_OFFSET) / Ring::BLOCK_SIZE;
        for (uint32_t s = 0; s < slots; ++s)
        {
            const std::vector<uint8_t> slot = m_Memory.Ring(s * Ring::BLOCK_SIZE, Ring::HEADER_SIZE);
            if (slot[0] == 0x20 || slot[0] == 0x60)
                firstWords.push_back(Ring::GetBigEndian32(slot.data() + 4));
        }
        ASSERT_GE(firstWords.size(), size_t(kBlocks));
        for (uint32_t n = 0; n < kBlocks; ++n)
            EXPECT_EQ(firstWords[n], n) << "unit " << n;

        const TestSupport::AudioProbe_t probe = TestSupport::ProbeAudio(dump);
        EXPECT_EQ(probe.codec, "aac");
        EXPECT_EQ(probe.profile, framing.profile);
        EXPECT_EQ(probe.sampleRate, 48000);
        EXPECT_EQ(probe.channels, 2);
        EXPECT_EQ(probe.frames, long(firstWords.size()));
        EXPECT_NEAR(TestSupport::ToneFrequency(TestSupport::DecodeAudio(dump), 48000), 1000.0, 5.0);
        Set({{"audioencodeState", "1"}});
    }
}
}  // namespace
