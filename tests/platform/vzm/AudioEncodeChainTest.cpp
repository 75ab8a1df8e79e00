// The AAC encode chain on libavcodec, read back by Debian's ffprobe and ffmpeg: ADTS frames (codec
// 2) and raw access units (codec 4), the time stamps the ring writer keys on, the bitrate it
// reports, a sound of another rate converted without losing its pitch, and codecs it refuses.

#include "AudioEncodeChain.h"
#include "SoundGenerator.h"

#include "../../server/LogCapture.h"
#include "../../support/FfmpegAudio.h"
#include "../../support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
using Vzm::AudioAccessUnit;
using Vzm::AudioCodecInfo_t;
using Vzm::AudioEncodeChain;

struct Collected_t
{
    std::vector<AudioAccessUnit> units;
    std::vector<unsigned long> bitrates;
    void Unit(const AudioAccessUnit& unit) { units.push_back(unit); }
    void Bitrate(unsigned long bitrate) { bitrates.push_back(bitrate); }
};

// `blocks` blocks of 1024 samples of the tone at `rate`, numbered as the PCM capture numbers them
// (block k has pts k × 90000), then a drain.
Collected_t Encode(const AudioEncodeChain::Config_t& config, uint32_t rate, int blocks)
{
    AudioEncodeChain chain;
    Collected_t got;
    chain.Subscribe(QW::MakeFunctor(&got, &Collected_t::Unit));
    chain.SubscribeBitrate(QW::MakeFunctor(&got, &Collected_t::Bitrate));
    chain.Configure(config);
    Vzm::SoundGenerator tone;
    for (int k = 0; k < blocks; ++k)
    {
        Vzm::Sound sound(1024, {Vzm::SoundInfo_t::CHANNEL_LAYOUT_STEREO, rate}, Vzm::Pcr());
        tone.GenerateSound(sound);
        sound.SetPts(uint64_t(k) * 90000);
        chain.PutSound(sound);
    }
    chain.Drain();
    return got;
}

// The units as an ADTS file: as they are for codec 2, behind a header of ours for codec 4.
std::filesystem::path WriteAdts(const std::filesystem::path& file, const std::vector<AudioAccessUnit>& units)
{
    std::ofstream out(file, std::ios::binary);
    for (const AudioAccessUnit& unit : units)
    {
        if (unit.GetCodecInfo().codec == AudioCodecInfo_t::CODEC_AAC_RAW)
        {
            uint8_t header[7];
            AudioEncodeChain::WriteAdtsHeader(header, 1, unit.GetCodecInfo().sampleRate, 2, unit.GetSize());
            out.write(reinterpret_cast<const char*>(header), 7);
        }
        out.write(reinterpret_cast<const char*>(unit.GetData()), std::streamsize(unit.GetSize()));
    }
    return file;
}
}  // namespace

TEST(SoundGenerator, MakesAContinuousToneAtMinus20DbfsStampedFromItsBase)
{
    Vzm::SoundGenerator tone;
    tone.SetBasePts(1000);
    Vzm::Sound first(1024, {Vzm::SoundInfo_t::CHANNEL_LAYOUT_STEREO, 48000}, Vzm::Pcr());
    Vzm::Sound second(1024, {Vzm::SoundInfo_t::CHANNEL_LAYOUT_STEREO, 48000}, Vzm::Pcr());
    tone.GenerateSound(first);
    tone.GenerateSound(second);
    EXPECT_EQ(first.GetPts(), Vzm::Pcr(1000));
    EXPECT_EQ(second.GetPts(), Vzm::Pcr(1000 + 1920));
    float peak = 0.0f;
    for (unsigned long i = 0; i < 1024; ++i)
    {
        peak = std::max(peak, std::fabs(first.GetFloatChannel(0)[i]));
        EXPECT_EQ(first.GetFloatChannel(0)[i], first.GetFloatChannel(1)[i]);
    }
    EXPECT_NEAR(peak, 0.1f, 1e-3f);
    // 1024 samples are 21.33 periods: the second block goes on where the first stopped.
    const double phase = 2.0 * M_PI * 1000.0 * 1024 / 48000;
    EXPECT_NEAR(second.GetFloatChannel(0)[0], 0.1 * std::sin(phase), 1e-4);
    EXPECT_FALSE(Vzm::Sound(1024, {}, Vzm::Pcr()).IsValid());
    EXPECT_FALSE(Vzm::Sound().GetChannel(0).HasBuffer());
}

TEST(AudioEncodeChain, TwoSecondsOfToneAreAacThatFfprobeReadsForBothCodecs)
{
    TestSupport::CTempFolder folder;
    for (const auto codec : {AudioCodecInfo_t::CODEC_AAC_ADTS, AudioCodecInfo_t::CODEC_AAC_RAW})
    {
        SCOPED_TRACE(codec);
        const Collected_t got = Encode({codec, 1, 2, 48000, 128000}, 48000, 94);
        ASSERT_GE(got.units.size(), 94u);
        for (const AudioAccessUnit& unit : got.units)
        {
            EXPECT_EQ(unit.GetCodecInfo().codec, codec);
            EXPECT_EQ(unit.GetCodecInfo().sampleRate, 48000u);
            const bool framed = unit.GetSize() > 2 && unit.GetData()[0] == 0xFF && (unit.GetData()[1] & 0xF0) == 0xF0;
            EXPECT_EQ(framed, codec == AudioCodecInfo_t::CODEC_AAC_ADTS);
        }
        // Unit 0 is the encoder's priming, before block 0; unit n carries block n - 1's pts.
        EXPECT_FALSE(got.units[0].GetPts().IsValid());
        for (size_t n = 1; n < 94; ++n)
            EXPECT_EQ(got.units[n].GetPts(), Vzm::Pcr((n - 1) * 90000)) << n;

        const auto file = WriteAdts(folder.Path() / ("tone" + std::to_string(codec) + ".aac"), got.units);
        const TestSupport::AudioProbe_t probe = TestSupport::ProbeAudio(file);
        EXPECT_EQ(probe.codec, "aac");
        EXPECT_EQ(probe.profile, "LC");
        EXPECT_EQ(probe.sampleRate, 48000);
        EXPECT_EQ(probe.channels, 2);
        EXPECT_EQ(probe.frames, long(got.units.size()));
        EXPECT_NEAR(TestSupport::ToneFrequency(TestSupport::DecodeAudio(file), 48000), 1000.0, 5.0);

        // One report per second of audio, near the rate asked for.
        ASSERT_EQ(got.bitrates.size(), 2u);
        for (unsigned long bitrate : got.bitrates)
        {
            EXPECT_GT(bitrate, 64000u);
            EXPECT_LT(bitrate, 192000u);
        }
    }
}

TEST(AudioEncodeChain, TheProfileNumberIsTheStreamsProfile)
{
    TestSupport::CTempFolder folder;
    const Collected_t got = Encode({AudioCodecInfo_t::CODEC_AAC_ADTS, 0, 2, 44100, 192000}, 44100, 20);
    const auto probe = TestSupport::ProbeAudio(WriteAdts(folder.Path() / "main.aac", got.units));
    EXPECT_EQ(probe.profile, "Main");
    EXPECT_EQ(probe.sampleRate, 44100);
}

TEST(AudioEncodeChain, ASoundOfAnotherRateIsConvertedAndKeepsItsPitch)
{
    TestSupport::CTempFolder folder;
    // 2 s of a 96 kHz tone into a 48 kHz encoder.
    const Collected_t got = Encode({AudioCodecInfo_t::CODEC_AAC_ADTS, 1, 2, 48000, 128000}, 96000, 188);
    const auto file = WriteAdts(folder.Path() / "converted.aac", got.units);
    const TestSupport::AudioProbe_t probe = TestSupport::ProbeAudio(file);
    EXPECT_EQ(probe.sampleRate, 48000);
    EXPECT_NEAR(probe.frames, 94, 2);
    EXPECT_NEAR(TestSupport::ToneFrequency(TestSupport::DecodeAudio(file), 48000), 1000.0, 5.0);
}

TEST(AudioEncodeChain, AnUnsupportedCodecEncodesNothingAndSaysSoOnce)
{
    LogCapture log("vzm.audioencode");
    for (const auto codec : {AudioCodecInfo_t::CODEC_UNSUPPORTED, AudioCodecInfo_t::CODEC_MP2})
    {
        const Collected_t got = Encode({codec, 1, 2, 48000, 128000}, 48000, 10);
        EXPECT_TRUE(got.units.empty());
        EXPECT_TRUE(got.bitrates.empty());
    }
    size_t said = 0;
    for (const std::string& line : log.Lines())
        said += line.find("is not supported, nothing is encoded") != std::string::npos;
    EXPECT_EQ(said, 2u);
}

TEST(AudioEncodeChain, AStreamAfterADrainStartsAfreshAndInvalidSoundsAreIgnored)
{
    AudioEncodeChain chain;
    Collected_t got;
    chain.Subscribe(QW::MakeFunctor(&got, &Collected_t::Unit));
    chain.Configure({AudioCodecInfo_t::CODEC_AAC_RAW, 1, 2, 48000, 96000});
    chain.PutSound(Vzm::Sound());
    chain.Drain();
    EXPECT_TRUE(got.units.empty());
    for (int run = 0; run < 2; ++run)
    {
        got.units.clear();
        for (int k = 0; k < 3; ++k)
            chain.PutSound(Vzm::Sound(1024, {Vzm::SoundInfo_t::CHANNEL_LAYOUT_STEREO, 48000}, Vzm::Pcr(k * 90000)));
        chain.Drain();
        ASSERT_GE(got.units.size(), 3u);
        EXPECT_FALSE(got.units[0].GetPts().IsValid());
        EXPECT_EQ(got.units[1].GetPts(), Vzm::Pcr(0));
        EXPECT_EQ(got.units[2].GetPts(), Vzm::Pcr(90000));
    }
}
