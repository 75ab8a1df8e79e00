// The PCM capture on a private root: "/dev/mem" holds its ring, a pseudo-terminal stands in for the
// UIO device that raises its interrupts, and the recording window scripts the fill levels and
// timestamp words. What it dumps is read back by Debian's ffmpeg.

#include "AudioSoundInput.h"

#include "../../support/FfmpegAudio.h"
#include "../../support/UioTerminal.h"
#include "../LogCapture.h"
#include "AudioEncodeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace
{
using AudioEncodeTest::CBoardMemory;
using AudioEncodeTest::CCaptureRecorder;
using AudioEncodeTest::CWindow;
using AudioEncodeTest::Fill;

class AudioSoundInputTest : public ::testing::Test
{
protected:
    AudioSoundInputTest()
    {
        EXPECT_TRUE(m_Memory.IsReady());
        EXPECT_TRUE(m_Uio.IsReady());
        m_Input = std::make_unique<AudioSoundInput>();
        m_Recorder.Attach(*m_Input);
    }
    ~AudioSoundInputTest() override
    {
        m_Input->Stop();
        m_Input.reset();
    }

    // One interrupt with a fill level of `fill` samples; a block is taken when it is enough.
    void Interrupt(uint32_t fill)
    {
        m_Window.store.ScriptReads(AudioSoundInput::REG_FILL_LEVEL, {Fill(fill)});
        m_Uio.RaiseInterrupt(1);
        m_Uio.DrainWrites();
    }
    // Blocks one after the other, each waited for.
    void Blocks(size_t count)
    {
        const size_t before = m_Recorder.Sounds().size();
        for (size_t i = 0; i < count; ++i)
        {
            Interrupt(1056);
            ASSERT_TRUE(m_Recorder.WaitForSounds(before + i + 1));
        }
    }
    size_t FillReads() const
    {
        size_t reads = 0;
        for (const auto& access : m_Window.store.Accesses())
            reads += !access.write && access.offset == AudioSoundInput::REG_FILL_LEVEL;
        return reads;
    }

    QW::Path::CScopedRoot m_Root;
    CBoardMemory m_Memory;
    TestSupport::CUioTerminal m_Uio;
    CWindow m_Window;
    CCaptureRecorder m_Recorder;
    std::unique_ptr<AudioSoundInput> m_Input;
};

TEST_F(AudioSoundInputTest, ABlockIsTakenOnceThePcmRingHoldsThirtyTwoSamplesMore)
{
    m_Input->Start();
    m_Window.store.ScriptReads(AudioSoundInput::REG_FILL_LEVEL, {Fill(1055), Fill(1056)});
    m_Uio.RaiseInterrupt(1);
    m_Uio.RaiseInterrupt(1);
    ASSERT_TRUE(m_Recorder.WaitForSounds(1));
    EXPECT_EQ(FillReads(), 2u);
    EXPECT_EQ(m_Recorder.Sounds().size(), 1u);
}

TEST_F(AudioSoundInputTest, BlocksRunRoundTheRingNumberedFromStartWithTheirTimestampWordsFirst)
{
    // Word w of the ring holds w, so each block's first sample tells where it was read.
    std::vector<int32_t> words(AudioSoundInput::AUDIO_PCM_RING_SIZE / 4);
    for (size_t w = 0; w < words.size(); ++w)
        words[w] = int32_t(w << 8);
    m_Memory.PutPcm(0, words);
    m_Window.store.SetWord(0x908C8, 0xA);
    m_Window.store.SetWord(0x908C0, 0xB);
    m_Window.store.SetWord(0x908C4, 0xC);
    m_Input->Start();
    Blocks(5);
    const std::vector<Vzm::Sound> sounds = m_Recorder.Sounds();
    const uint32_t offsets[] = {0, 0x2000, 0x4000, 0x6000, 0};
    for (size_t k = 0; k < 5; ++k)
    {
        EXPECT_EQ(sounds[k].GetPts(), Vzm::Pcr(k * 90000));
        EXPECT_EQ(sounds[k].GetSampleCount(), 1024u);
        EXPECT_EQ(sounds[k].GetSampleFrequency(), 48000u);
        // Channel 0 takes the even words, channel 1 the odd ones, as floats of x / 2^31.
        const uint32_t word = offsets[k] / 4;
        EXPECT_FLOAT_EQ(sounds[k].GetFloatChannel(0)[0], float(int32_t(word << 8)) / 2147483648.0f) << k;
        EXPECT_FLOAT_EQ(sounds[k].GetFloatChannel(1)[1], float(int32_t((word + 3) << 8)) / 2147483648.0f) << k;
    }
    const std::vector<std::string> events = m_Recorder.Events();
    ASSERT_GE(events.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 6),
              (std::vector<std::string>{"ts 0 10 11 12", "sound 0", "ts 90000 10 11 12", "sound 90000",
                                        "ts 180000 10 11 12", "sound 180000"}));

    // A new start numbers from 0 again.
    m_Input->Stop();
    m_Input->WaitForStop();
    m_Input->Start();
    Blocks(1);
    EXPECT_EQ(m_Recorder.Sounds().back().GetPts(), Vzm::Pcr(0));
}

TEST_F(AudioSoundInputTest, SamplesBecomeFloatsOfTheirFullScale)
{
    m_Memory.PutPcm(0, {0x40000000, int32_t(0x80000000), 0x7FFFFFFF, 0});
    m_Input->Start();
    Blocks(1);
    const Vzm::Sound sound = m_Recorder.Sounds()[0];
    EXPECT_EQ(sound.GetFloatChannel(0)[0], 0.5f);
    EXPECT_EQ(sound.GetFloatChannel(1)[0], -1.0f);
    EXPECT_NEAR(sound.GetFloatChannel(0)[1], 1.0f, 1e-6f);
    EXPECT_EQ(sound.GetFloatChannel(1)[1], 0.0f);
}

TEST_F(AudioSoundInputTest, ABlockLargerThanTheRingIsRefusedAndOneThatDoesNotDivideItWraps)
{
    EXPECT_FALSE(m_Input->Configure({48000, 2, 4097}));
    EXPECT_FALSE(m_Input->Configure({0, 2, 1024}));
    ASSERT_TRUE(m_Input->Configure({44100, 2, 1000}));
    std::vector<int32_t> words(AudioSoundInput::AUDIO_PCM_RING_SIZE / 4);
    for (size_t w = 0; w < words.size(); ++w)
        words[w] = int32_t(w << 8);
    m_Memory.PutPcm(0, words);
    m_Input->Start();
    for (int k = 0; k < 5; ++k)
    {
        Interrupt(1032);
        ASSERT_TRUE(m_Recorder.WaitForSounds(size_t(k) + 1));
    }
    // Block 4 begins at byte 32000: 192 words up to the ring's end, then the ring's start.
    const Vzm::Sound fifth = m_Recorder.Sounds()[4];
    EXPECT_EQ(fifth.GetSampleFrequency(), 44100u);
    EXPECT_FLOAT_EQ(fifth.GetFloatChannel(0)[0], float(8000 << 8) / 2147483648.0f);
    EXPECT_FLOAT_EQ(fifth.GetFloatChannel(0)[95], float((8000 + 190) << 8) / 2147483648.0f);
    EXPECT_FLOAT_EQ(fifth.GetFloatChannel(0)[96], 0.0f);
    EXPECT_FLOAT_EQ(fifth.GetFloatChannel(1)[96], float(1 << 8) / 2147483648.0f);
}

TEST_F(AudioSoundInputTest, TheDumpHoldsTheRawSamplesThatFfmpegReads)
{
    std::filesystem::create_directories(m_Root("/dev/shm"));
    std::ofstream(m_Root("/dev/shm/audio_record_input")).put('\n');
    // A 1 kHz tone at half scale in both channels, the whole ring of four blocks.
    std::vector<int32_t> words(AudioSoundInput::AUDIO_PCM_RING_SIZE / 4);
    for (size_t i = 0; i < words.size() / 2; ++i)
        words[2 * i] = words[2 * i + 1] = int32_t(std::lround(0.5 * 2147483647.0 * std::sin(2 * M_PI * 1000.0 * i / 48000)));
    m_Memory.PutPcm(0, words);
    m_Input->Start();
    Blocks(8);
    const std::string dump = m_Root("/dev/shm/audio_record_input.pcm");
    EXPECT_EQ(std::filesystem::file_size(dump), 8u * 8192);

    const std::vector<std::string> raw = {"-f", "s32le", "-ar", "48000", "-ac", "2"};
    const TestSupport::AudioProbe_t probe = TestSupport::ProbeAudio(dump, raw);
    EXPECT_EQ(probe.codec, "pcm_s32le");
    EXPECT_EQ(probe.channels, 2);
    const std::vector<float> decoded = TestSupport::DecodeAudio(dump, raw);
    ASSERT_EQ(decoded.size(), 8u * 2048);
    // ffmpeg reads the samples as the capture handed them on.
    const std::vector<Vzm::Sound> sounds = m_Recorder.Sounds();
    for (size_t k = 0; k < 8; ++k)
        for (size_t i = 0; i < 1024; i += 97)
        {
            EXPECT_FLOAT_EQ(decoded[(k * 1024 + i) * 2], sounds[k].GetFloatChannel(0)[i]);
            EXPECT_FLOAT_EQ(decoded[(k * 1024 + i) * 2 + 1], sounds[k].GetFloatChannel(1)[i]);
        }
    EXPECT_NEAR(TestSupport::ToneFrequency(decoded, 48000, 0), 1000.0, 2.0);

    // Past its cap it grows no more.
    std::filesystem::resize_file(dump, 0x6400000 + 1);
    Blocks(1);
    EXPECT_EQ(std::filesystem::file_size(dump), 0x6400000u + 1);
}

TEST(AudioSoundInputWithoutInterrupt, SaysSoOnceAndWaitsForItsStop)
{
    QW::Path::CScopedRoot root;
    CWindow window;
    LogCapture log("kvz.AudioSoundInput");
    AudioSoundInput input;
    input.Start();
    EXPECT_TRUE(log.WaitForLine("cannot be used"));
    input.Stop();
    input.WaitForStop();
    input.Start();
    input.Stop();
    input.WaitForStop();
    size_t said = 0;
    for (const std::string& line : log.Lines())
        said += line.find("cannot be used") != std::string::npos;
    EXPECT_EQ(said, 1u);
    EXPECT_TRUE(window.store.Accesses().empty()) << "no fill level polled";
}
}  // namespace
