#include "AudioTransmitter.h"

#include "../../LogCapture.h"
#include "FakeTinyalsa.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using namespace GadgetTest;
using Cards = std::map<unsigned int, FakeTinyalsa::Card>;

constexpr unsigned int GADGET_CARD = 1;
constexpr unsigned int DEVICE_CARD = 2;

class AudioTransmitterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Alsa.AddCard(GADGET_CARD, "UAC1_Gadget",
                       {{"PCM Playback Volume", 70, 0}, {"PCM Playback Switch", 0, 1}, {"PCM Capture Volume", 55, 0},
                        {"PCM Capture Switch", 0, 1}, {"Capture Rate", 0, 48000}});
        m_Alsa.AddCard(DEVICE_CARD, "USB Audio",
                       {{"Headset Playback Volume", 10, 0}, {"Headset Playback Switch", 0, 0},
                        {"Mic Capture Volume", 30, 0}, {"Mic Capture Switch", 0, 0}});
    }
    std::unique_ptr<AudioTransmitter> Mic(uint32_t channels = 2, uint32_t bits = 16)
    {
        return std::make_unique<AudioTransmitter>("hw:2,0", "hw:1,0", "Mic", 48000, channels, bits, m_Alsa);
    }

    LogCapture m_Log{"kvz.AudioTransmitter"};
    FakeTinyalsa m_Alsa;
};

// Both streams take one configuration, the capture side opened for input; the sizes follow from
// the source's granted buffer.
TEST_F(AudioTransmitterTest, BothStreamsShareOneConfigurationAndTheSizesFollowTheSource)
{
    auto relay = Mic(2, 16);
    EXPECT_EQ(relay->GetFrameSize(), 4u);
    EXPECT_EQ(relay->GetBufferSize(), 4096u);
    EXPECT_EQ(relay->GetBlockSize(), 16384u);
    EXPECT_TRUE(m_Log.WaitForLine(
        "DEBUG AudioTransmitter m_FrameSize:[4],m_BufferSize:[4096] m_BlockSize:[16384] period_size:[1024]"));
    const auto opened = m_Alsa.OpenedStreams();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].card, DEVICE_CARD);
    EXPECT_EQ(opened[0].flags, PCM_IN | PCM_MMAP | PCM_NONBLOCK);
    EXPECT_EQ(opened[1].card, GADGET_CARD);
    EXPECT_EQ(opened[1].flags, PCM_MMAP | PCM_NONBLOCK);
    for (const auto& stream : opened)
    {
        EXPECT_EQ(stream.config.channels, 2u);
        EXPECT_EQ(stream.config.rate, 48000u);
        EXPECT_EQ(stream.config.period_size, 1024u);
        EXPECT_EQ(stream.config.period_count, 4u);
        EXPECT_EQ(stream.config.format, PCM_FORMAT_S16_LE);
        EXPECT_EQ(stream.config.start_threshold, 1024u);
        EXPECT_EQ(stream.config.stop_threshold, 4096u);
        EXPECT_EQ(stream.config.silence_threshold, 4096u);
        EXPECT_EQ(stream.config.silence_size, 0u);
        EXPECT_EQ(stream.config.avail_min, 0u);
    }
}

TEST_F(AudioTransmitterTest, TheBitCountChoosesTheSampleFormat)
{
    const struct
    {
        uint32_t bits;
        pcm_format format;
    } cases[] = {{8, PCM_FORMAT_S8},      {16, PCM_FORMAT_S16_LE}, {20, PCM_FORMAT_S16_LE},
                 {24, PCM_FORMAT_S24_LE}, {32, PCM_FORMAT_S32_LE}, {12, PCM_FORMAT_S16_LE}};
    for (const auto& c : cases)
        EXPECT_EQ(AudioTransmitter::ConvertBitsToFormat(c.bits), c.format) << c.bits;
    auto relay = Mic(2, 24);
    for (const auto& stream : m_Alsa.OpenedStreams())
        EXPECT_EQ(stream.config.format, PCM_FORMAT_S24_LE);
    EXPECT_EQ(relay->GetFrameSize(), 8u);
}

// The frames read from the source reach the sink; a stop pauses the relay and a start resumes it.
TEST_F(AudioTransmitterTest, FramesTravelFromTheSourceToTheSink)
{
    auto relay = Mic();
    relay->Start();
    const std::vector<unsigned char> first = {1, 2, 3, 4, 5, 6, 7, 8};
    m_Alsa.Capture(DEVICE_CARD, first);
    EXPECT_TRUE(m_Alsa.WaitFor([&](Cards& cards) { return cards[GADGET_CARD].played == first; }));
    relay->Stop();
    relay->Start();
    m_Alsa.Capture(DEVICE_CARD, {9, 10, 11, 12});
    EXPECT_TRUE(m_Alsa.WaitFor([&](Cards& cards) { return cards[GADGET_CARD].played.size() == 12; }));
    relay.reset();
    const auto calls = m_Alsa.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "prepare 2"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "prepare 1"), 2);
    // The mixers, then the streams, are closed last.
    const std::vector<std::string> tail(calls.end() - 4, calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"close mixer 2", "close mixer 1", "close pcm 2", "close pcm 1"}));
}

// A "Mic" relay takes the device's controls by substring, starts them at the gadget's playback
// values and follows the gadget's change events; events of other controls are ignored.
TEST_F(AudioTransmitterTest, AMicRelayFollowsTheGadgetsPlaybackControls)
{
    auto relay = Mic();
    EXPECT_EQ(m_Alsa.GetControl(DEVICE_CARD, "Mic Capture Volume").percent, 70);
    EXPECT_EQ(m_Alsa.GetControl(DEVICE_CARD, "Mic Capture Switch").value, 1);
    EXPECT_EQ(m_Alsa.GetControl(DEVICE_CARD, "Headset Playback Volume").percent, 10);
    EXPECT_TRUE(m_Log.WaitForLine("DEBUG id:[2] control name:[Mic Capture Volume]"));
    relay->Start();

    m_Alsa.Change(GADGET_CARD, "PCM Playback Volume", 40, 0);
    EXPECT_TRUE(m_Alsa.WaitFor(
        [](Cards& cards)
        {
            for (const auto& control : cards[DEVICE_CARD].controls)
                if (control.name == "Mic Capture Volume")
                    return control.percent == 40;
            return false;
        }));
    EXPECT_TRUE(m_Log.WaitForLine("DEBUG event type:[0] name:[PCM Playback Volume] volume percent :[40]"));
    m_Alsa.Change(GADGET_CARD, "Capture Rate", 0, 44100);
    m_Alsa.Change(GADGET_CARD, "PCM Playback Switch", 0, 0);
    EXPECT_TRUE(m_Log.WaitForLine("DEBUG event type:[0] name:[PCM Playback Switch] switch:[0]"));
    EXPECT_TRUE(m_Log.WaitForLine("DEBUG control name:[Capture Rate]"));
    EXPECT_EQ(m_Alsa.GetControl(DEVICE_CARD, "Mic Capture Switch").value, 0);
    EXPECT_EQ(m_Alsa.GetControl(DEVICE_CARD, "Mic Capture Volume").percent, 40);
    const auto calls = m_Alsa.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "subscribe 1"), calls.end());
}

// A "Spk" relay runs from the gadget's card to the device's and mirrors the gadget's capture
// controls onto the device's playback controls.
TEST_F(AudioTransmitterTest, ASpeakerRelayMirrorsTheGadgetsCaptureControls)
{
    AudioTransmitter relay("hw:1,0", "hw:2,0", "Spk", 48000, 2, 16, m_Alsa);
    EXPECT_EQ(m_Alsa.GetControl(DEVICE_CARD, "Headset Playback Volume").percent, 55);
    EXPECT_EQ(m_Alsa.GetControl(DEVICE_CARD, "Headset Playback Switch").value, 1);
    relay.Start();
    m_Alsa.Capture(GADGET_CARD, {1, 2, 3, 4});
    EXPECT_TRUE(m_Alsa.WaitFor([](Cards& cards) { return cards[DEVICE_CARD].played.size() == 4; }));
}

// A device without a capture switch: the volume is not copied, no event is watched, and the sound
// still flows.
TEST_F(AudioTransmitterTest, AMissingControlLeavesTheMixerAloneButNotTheSound)
{
    m_Alsa.AddCard(DEVICE_CARD, "USB Audio", {{"Mic Capture Volume", 30, 0}});
    auto relay = Mic();
    EXPECT_TRUE(m_Log.WaitForLine("ERROR Failed to get capture switch control"));
    EXPECT_EQ(m_Alsa.GetControl(DEVICE_CARD, "Mic Capture Volume").percent, 30);
    relay->Start();
    m_Alsa.Capture(DEVICE_CARD, {1, 2, 3, 4});
    EXPECT_TRUE(m_Alsa.WaitFor([](Cards& cards) { return cards[GADGET_CARD].played.size() == 4; }));
    const auto calls = m_Alsa.Calls();
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "subscribe 1"), calls.end());
}

// Mixers that cannot be opened are named by their card's path.
TEST_F(AudioTransmitterTest, AMixerThatCannotOpenIsNamed)
{
    AudioTransmitter relay("hw:2,0", "hw:7,0", "Mic", 48000, 2, 16, m_Alsa);
    EXPECT_TRUE(m_Log.WaitForLine("ERROR Failed to open hw:7,0 mixer"));
    AudioTransmitter other("hw:9,0", "hw:1,0", "Mic", 48000, 2, 16, m_Alsa);
    EXPECT_TRUE(m_Log.WaitForLine("ERROR Failed to open hw:9,0 mixer"));
}

// A sink that cannot open: the relay never runs, and its destruction still closes the source
// stream and the mixers.
TEST_F(AudioTransmitterTest, ASinkThatCannotOpenLeavesTheRelayIdle)
{
    m_Alsa.SetPcmOpens(GADGET_CARD, false);
    auto relay = Mic();
    EXPECT_TRUE(m_Log.WaitForLine("ERROR Failed to open for Pcm 1,0"));
    EXPECT_EQ(relay->GetBlockSize(), 0u);
    relay->Start();
    relay->Stop();
    EXPECT_FALSE(relay->PcmLoop());
    relay.reset();
    const auto calls = m_Alsa.Calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& call) { return call.rfind("prepare", 0) == 0; }),
              0);
    EXPECT_EQ(calls, (std::vector<std::string>{"open 2,0 in", "open 1,0 out", "close pcm 1", "subscribe 1",
                                               "close mixer 2", "close mixer 1", "close pcm 2"}));
}

// A path that is not "hw:C,D" opens nothing.
TEST_F(AudioTransmitterTest, APathThatIsNoCardPathOpensNothing)
{
    AudioTransmitter relay("card2", "hw:1,0", "Mic", 48000, 2, 16, m_Alsa);
    EXPECT_TRUE(m_Log.WaitForLine("ERROR Failed to open for Pcm [card2]"));
    EXPECT_FALSE(relay.PcmLoop());
}
}  // namespace
