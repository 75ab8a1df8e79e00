// The AAC decode chain on libavcodec, fed with what Debian's ffmpeg encodes: the sounds it hands
// out (one per ADTS frame, planar float in two channels, the fragment's PTS), the codec
// information and bitrate it reports, and what it does with codecs it does not decode, damaged
// frames and a drain.

#include "AudioDecodeChain.h"

#include "../../server/LogCapture.h"
#include "../../support/FfmpegAudio.h"
#include "../../support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Vzm::AudioCodecInfo_t;
using Vzm::AudioDecodeChain;
using Frames_t = std::vector<std::vector<uint8_t>>;

// The chain calls back into this object through the pointers Attach hands out, so it must stay in
// place while fragments are put. Results delivered before Attach are not collected.
struct Collected_t
{
    std::vector<Vzm::Sound> sounds;
    std::vector<AudioCodecInfo_t> infos;
    std::vector<unsigned long> bitrates;
    void Sound(const Vzm::Sound& sound) { sounds.push_back(sound); }
    void Info(const AudioCodecInfo_t& info) { infos.push_back(info); }
    void Bitrate(unsigned long bitrate) { bitrates.push_back(bitrate); }
    void Attach(AudioDecodeChain& chain)
    {
        chain.SubscribeSound(QW::MakeFunctor(this, &Collected_t::Sound));
        chain.SubscribeInfo(QW::MakeFunctor(this, &Collected_t::Info));
        chain.SubscribeAudioBitrate(QW::MakeFunctor(this, &Collected_t::Bitrate));
    }
    // The sounds as interleaved two-channel samples.
    std::vector<float> Interleaved() const
    {
        // Gives left 0, right 0, left 1, right 1 and so on, across all sounds. Reading two
        // channels is right for a mono stream too, as its sounds also have two.
        std::vector<float> samples;
        for (const Vzm::Sound& sound : sounds)
            for (unsigned long i = 0; i < sound.GetSampleCount(); ++i)
                for (unsigned long c = 0; c < 2; ++c)
                    samples.push_back(sound.GetFloatChannel(c)[i]);
        return samples;
    }
};

// Frame k as a fragment stamped k × 90000 + `base`.
void Put(AudioDecodeChain& chain, const Frames_t& frames, uint64_t base = 0)
{
    // Stamps lie a full second apart on a 90 kHz clock, though a frame lasts about 21 ms at 48
    // kHz. A stamp therefore names its frame: with base 7, frame 2 carries 180007.
    for (size_t k = 0; k < frames.size(); ++k)
        chain.PutFragment(Vzm::Fragment(QW::CSlice<uint8_t>::Copy(frames[k].data(), frames[k].size()),
                                        Vzm::Pcr(base + k * 90000)));
}

class AudioDecodeChainTest : public ::testing::Test
{
protected:
    // Rate and channel count are part of the file name, so a test can make two different tones
    // without overwriting the first.
    Frames_t Tone(int rate, int channels)
    {
        const std::filesystem::path file =
            m_Folder.Path() / ("tone-" + std::to_string(rate) + "-" + std::to_string(channels) + ".aac");
        TestSupport::EncodeAdtsTone(file, rate, channels);
        m_File = file;
        return TestSupport::AdtsFrames(file);
    }

    TestSupport::CTempFolder m_Folder{"korvalen-adec"};
    std::filesystem::path m_File;  // of the last tone
    AudioDecodeChain m_Chain;
    Collected_t m_Got;
};

TEST_F(AudioDecodeChainTest, FfmpegsAdtsFramesDecodeToTheirToneOneStampedSoundEach)
{
    const Frames_t frames = Tone(48000, 2);
    ASSERT_GT(frames.size(), 40u);
    m_Got.Attach(m_Chain);
    m_Chain.SetCodec(AudioCodecInfo_t::CODEC_AAC_ADTS);
    Put(m_Chain, frames, 7);

    ASSERT_EQ(m_Got.sounds.size(), frames.size());
    for (size_t k = 0; k < frames.size(); ++k)
    {
        const Vzm::Sound& sound = m_Got.sounds[k];
        // The odd base of 7 shows that the stamp comes from the fragment and isn't counted up by
        // the chain.
        EXPECT_EQ(sound.GetPts().GetValue(), 7 + k * 90000) << k;
        EXPECT_EQ(sound.GetChannelCount(), 2u);
        EXPECT_EQ(sound.GetSampleCount(), 1024u);
        EXPECT_EQ(sound.GetSampleFrequency(), 48000u);
    }
    AudioCodecInfo_t info;
    info.codec = AudioCodecInfo_t::CODEC_AAC_ADTS;
    info.sampleRate = 48000;
    info.channels = 2;
    info.bitsPerSample = AudioCodecInfo_t::BITS_FLOAT;
    // Comparing whole vectors checks the content and that there was just one report.
    EXPECT_EQ(m_Got.infos, std::vector<AudioCodecInfo_t>{info}) << "told once";

    // One figure for the first second of audio, near what the frames carry.
    size_t bytes = 0;
    for (const auto& frame : frames)
        bytes += frame.size();
    // Bits divided by seconds of audio. For example, 47 frames of 341 bytes are 128216 bits in 47
    // × 1024 / 48000 = 1.0027 s, or 127875 bits per second. The 5 percent leave room because the
    // chain's figure covers only the first second.
    const double expected = double(bytes) * 8 * 48000 / (double(frames.size()) * 1024);
    ASSERT_EQ(m_Got.bitrates.size(), 1u);
    EXPECT_NEAR(double(m_Got.bitrates[0]), expected, expected * 0.05);

    // The decoded tone: its frequency, at the level ffmpeg's own decoder gives the file.
    const std::vector<float> samples = m_Got.Interleaved();
    EXPECT_NEAR(TestSupport::ToneFrequency(samples, 48000), 1000.0, 10.0);
    const double level = TestSupport::Rms(TestSupport::DecodeAudio(m_File));
    // A silent reference would make the ratio below meaningless, so it is ruled out first.
    ASSERT_GT(level, 0.01);
    // The ratio in decibels: 0.1 dB allows a difference of about 1 percent in level.
    EXPECT_NEAR(20 * std::log10(TestSupport::Rms(samples) / level), 0.0, 0.1);
}

TEST_F(AudioDecodeChainTest, AMonoStreamFillsBothChannelsAndANewRateIsToldAgain)
{
    m_Got.Attach(m_Chain);
    // No SetCodec here: a new chain decodes ADTS already. Both tones go into the same chain with
    // no drain between them, so it has to notice the new rate from the frames themselves.
    Put(m_Chain, Tone(44100, 1));
    Put(m_Chain, Tone(48000, 2));
    ASSERT_EQ(m_Got.infos.size(), 2u);
    EXPECT_EQ(m_Got.infos[0].sampleRate, 44100u);
    // The info tells the stream's own channel count, 1, while the sounds made from it have two
    // channels.
    EXPECT_EQ(m_Got.infos[0].GetChannelCount(), 1u);
    EXPECT_EQ(m_Got.infos[1].sampleRate, 48000u);
    EXPECT_EQ(m_Got.infos[1].GetChannelCount(), 2u);
    // Sound 10 lies in the first, mono tone, some way past its start.
    const Vzm::Sound& mono = m_Got.sounds.at(10);
    EXPECT_EQ(mono.GetSampleFrequency(), 44100u);
    ASSERT_EQ(mono.GetChannelCount(), 2u);
    for (unsigned long i = 0; i < mono.GetSampleCount(); ++i)
        ASSERT_EQ(mono.GetFloatChannel(0)[i], mono.GetFloatChannel(1)[i]) << i;
    EXPECT_EQ(m_Got.sounds.back().GetSampleFrequency(), 48000u);
}

TEST_F(AudioDecodeChainTest, OtherCodecsDecodeNothingAndSaySoOnce)
{
    LogCapture log("vzm.audiodecode");
    const Frames_t frames = Tone(48000, 2);
    m_Got.Attach(m_Chain);
    // Each codec gets the full set of frames and a drain, yet only one warning is expected per
    // codec. The log lines below follow the order of this list.
    for (const auto codec : {AudioCodecInfo_t::CODEC_UNSUPPORTED, AudioCodecInfo_t::CODEC_AAC_RAW})
    {
        m_Chain.SetCodec(codec);
        Put(m_Chain, frames);
        m_Chain.Drain();
    }
    EXPECT_TRUE(m_Got.sounds.empty());
    EXPECT_TRUE(m_Got.infos.empty());
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"WARN Open(): codec 12 is not supported, nothing is decoded",
                                        "WARN Open(): codec 4 is not supported, nothing is decoded"}));
    // The refusals must not stick: the same chain decodes again once it is given a codec it knows.
    m_Chain.SetCodec(AudioCodecInfo_t::CODEC_AAC_ADTS);
    Put(m_Chain, {frames[0]});
    EXPECT_EQ(m_Got.sounds.size(), 1u);
}

TEST_F(AudioDecodeChainTest, DamagedFramesAreDroppedLoggedOnceAndDecodingGoesOn)
{
    LogCapture log("vzm.audiodecode");
    const Frames_t frames = Tone(48000, 2);
    m_Got.Attach(m_Chain);
    std::vector<uint8_t> cut = frames[3];
    // Nine bytes keep the 7-byte ADTS header and only two bytes of what it announces.
    cut.resize(9);
    // 0x5A repeated never forms the ADTS sync word, which starts with 0xFF.
    std::vector<uint8_t> noise(400, 0x5A);
    // Good frames stand at positions 0 and 5, with two of noise, a cut one and an empty one
    // between. The last sound must therefore carry 5 × 90000: dropped fragments don't shift the
    // stamps of later ones.
    Put(m_Chain, {frames[0], noise, noise, cut, {}, frames[1]});
    size_t errors = 0;
    // Counts lines that begin with ERROR; the whole run of bad fragments may give only one.
    for (const std::string& line : log.Lines())
        errors += line.rfind("ERROR", 0) == 0;
    EXPECT_EQ(errors, 1u);
    ASSERT_GE(m_Got.sounds.size(), 2u);
    EXPECT_EQ(m_Got.sounds.front().GetPts().GetValue(), 0u);
    EXPECT_EQ(m_Got.sounds.back().GetPts().GetValue(), 5 * 90000u);
}

TEST_F(AudioDecodeChainTest, ADrainEndsTheStreamAndTheNextFragmentBeginsANewOne)
{
    const Frames_t frames = Tone(48000, 2);
    m_Got.Attach(m_Chain);
    Put(m_Chain, Frames_t(frames.begin(), frames.begin() + 5));
    m_Chain.Drain();
    // The second drain finds nothing left and must not add a sound.
    m_Chain.Drain();
    EXPECT_EQ(m_Got.sounds.size(), 5u);
    // Stamps start over at 1000, so the sixth sound shows that the new stream takes its own PTS.
    // The total equals the frame count, so nothing is lost or repeated at the cut.
    Put(m_Chain, Frames_t(frames.begin() + 5, frames.end()), 1000);
    EXPECT_EQ(m_Got.sounds.size(), frames.size());
    EXPECT_EQ(m_Got.sounds[5].GetPts().GetValue(), 1000u);
    EXPECT_EQ(m_Got.infos.size(), 1u) << "the same stream's info is not told again";
}
}  // namespace
