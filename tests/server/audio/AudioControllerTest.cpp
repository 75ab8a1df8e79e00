// AudioController on the real audio HALs over a recording window: what a commit programs, what it
// leaves while the outputs are off, the analog port's default source, the IP audio records of an
// encoder and a decoder, and the Dante update loop with its service.

#include "AudioTestSupport.h"

#include <gmock/gmock.h>

namespace
{
using AudioTest::AudioFixture;
using Write_t = RecordingMemAdapter::Write_t;

constexpr uint32_t kEncoderSource = 0x908A0;
constexpr uint32_t kEncoderSourceCopy = 0x90608;
constexpr uint32_t kAnalogControl = 0x90644;
constexpr uint32_t kAnalogVolume = 0x90650;
constexpr uint32_t kOutputMode = 0x906C0;
constexpr uint32_t kTxChannelMask = 0x91330;
constexpr uint32_t kTxChannelPairs = 0x91334;
constexpr uint32_t kSt2110OutputDisable = 0x9131C;

TEST(AudioControllerVolume, SettingsMapOntoTheVolumeCodes)
{
    const std::pair<unsigned, unsigned> cases[] = {{0, 0},    {50, 8},   {100, 16}, {101, 17},
                                                   {150, 24}, {200, 32}, {255, 40}};
    for (const auto& [setting, code] : cases)
        EXPECT_EQ(AudioController::CalculateVolume(static_cast<unsigned char>(setting)), code) << setting;
}

TEST(AudioControllerVolume, TheMeasuredRateMovesOnlyByAStepOf1024)
{
    // Below 1024 after start the rate published is 0; a reading within 1023 keeps the one published.
    EXPECT_EQ(AudioController::GetOutputMeasuredSampleRate(1023), 0u);
    EXPECT_EQ(AudioController::GetOutputMeasuredSampleRate(48000), 48000u);
    EXPECT_EQ(AudioController::GetOutputMeasuredSampleRate(48000 + 1023), 48000u);
    EXPECT_EQ(AudioController::GetOutputMeasuredSampleRate(48000 - 1023), 48000u);
    EXPECT_EQ(AudioController::GetOutputMeasuredSampleRate(44100), 44100u);
}

class AudioControllerTest : public AudioFixture
{
};

// Mute 1 gives code 0 whatever the volume; the tone plays at code 4 even when muted.
TEST_F(AudioControllerTest, AMutedAnalogOutputGetsCodeZeroAndTheToneFour)
{
    Build(2);
    Set({{"analogaudioOutputVolumeControl", "150"}});
    EXPECT_EQ(Last(kAnalogVolume), 24u);
    Set({{"analogaudioOutputMuteEnable", "1"}});
    EXPECT_EQ(Last(kAnalogVolume), 0u);
    Set({{"analogaudioToneEnable", "1"}});
    EXPECT_EQ(Last(kAnalogVolume), 4u);
    EXPECT_EQ(Last(AnalogAudioHal::REG_OUTPUT_SOURCE), 6u) << "the tone is the analog output's source";
}

TEST_F(AudioControllerTest, WhileTheOutputsAreOffOnlyTheOutputEnableAndTheVolumesAreWritten)
{
    Build(2);
    Publish("outputState", ".0", "2");
    m_Mem.ClearRecord();
    ASSERT_TRUE(Set({{"st2110outputaudioState", "2"}, {"analogaudioOutputVolumeControl", "150"},
                     {"analogaudioDirection", "1"}})
                    .Success());
    Publish("inputselectionAudioSourceType", ".0", "5");
    EXPECT_EQ(m_Mem.Writes(), (std::vector<Write_t>{{kSt2110OutputDisable, 1}, {kAnalogVolume, 24}}));

    // Back on, the next commit applies the sources, the selection, the analog port and the digital
    // path that waited.
    m_Mem.ClearRecord();
    Publish("outputState", ".0", "1");
    EXPECT_EQ(m_Mem.WritesTo(kEncoderSource), std::vector<uint32_t>{0});
    EXPECT_EQ(m_Mem.WritesTo(AnalogAudioHal::REG_OUTPUT_SOURCE), std::vector<uint32_t>{0});
    EXPECT_EQ(m_Mem.WritesTo(0x9168C), std::vector<uint32_t>{1}) << "the IP output's codec type";
    EXPECT_EQ(m_Mem.WritesTo(kAnalogControl), std::vector<uint32_t>{AnalogAudioHal::OUTPUT_OFF}) << "a line input";
    EXPECT_EQ(m_Mem.WritesTo(0x91300), (std::vector<uint32_t>{1, 0})) << "the IP audio record";
    EXPECT_EQ(m_Mem.WritesTo(kOutputMode), std::vector<uint32_t>{0});
    EXPECT_TRUE(m_Mem.WritesTo(kAnalogVolume).empty());
}

// An output port cannot play the analog input: the digital source goes back to the mode's default.
TEST_F(AudioControllerTest, AnAnalogDigitalSourceOnAnOutputPortFallsBackToTheDefault)
{
    for (const uint32_t mode : {2u, 1u})
    {
        SCOPED_TRACE(mode == 2 ? "encoder" : "decoder");
        m_Controller.reset();
        Engine().UpdateVar("analogaudioOutputEnable", ZEL::COid(".1"), "2");
        Build(mode);
        Publish("inputselectionAudioSource", ".0", "3");
        m_Mem.ClearRecord();
        Set({{"analogaudioDirection", "2"}, {"analogaudioOutputEnable", "1"}});
        EXPECT_EQ(Last(kAnalogControl), AnalogAudioHal::OUTPUT_ON);
        if (mode == 2)
        {
            EXPECT_EQ(m_Mem.WritesTo(kEncoderSource), (std::vector<uint32_t>{3, 0}));
            EXPECT_EQ(m_Mem.WritesTo(kEncoderSourceCopy), (std::vector<uint32_t>{3, 0}));
            EXPECT_EQ(Var("inputselectionAudioSource", ".0"), "1");
        }
        else
        {
            // The decoder's default is the IP input, PCM codec: FPGA source 1.
            EXPECT_EQ(Last(DigitalAudioHal::REG_DECODER_SOURCE), 1u);
            EXPECT_EQ(Var("inputselectionAudioSource", ".0"), "4");
        }
    }
}

TEST_F(AudioControllerTest, TheEncoderSendsTheChannelPairsOfTheSelectedLayout)
{
    Build(2);
    Publish("hdmiinputAudioSourceType", ".1", "3");
    Publish("inputselectionAudioSourceType", ".0", "3");
    const struct
    {
        const char* layout;
        uint32_t mask;
        uint32_t pairs;
    } cases[] = {{"0", 1, 1}, {"3", 3, 2}, {"11", 7, 3}, {"31", 15, 4}, {"32", 15, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.layout);
        Publish("inputselectionAudioChannelLayout", ".0", c.layout);
        EXPECT_EQ(Last(kTxChannelMask), c.mask);
        EXPECT_EQ(Last(kTxChannelPairs), c.pairs);
        EXPECT_EQ(Last(0x91324), 48000u);
        EXPECT_EQ(Last(kOutputMode), 0u);
    }
    // HBR sends four pairs whatever the layout; the IP input active gives output mode 4.
    Publish("inputselectionAudioSourceType", ".0", "4");
    EXPECT_EQ(Last(kTxChannelMask), 15u);
    EXPECT_EQ(Last(kTxChannelPairs), 4u);
    Publish("inputselectionActiveSrc", ".0", "3");
    EXPECT_EQ(Last(kOutputMode), 4u);
}

TEST_F(AudioControllerTest, TheDecoderReceivesAes67WithItsOwnSettings)
{
    Build(1);
    for (const auto& [label, value] :
         std::vector<std::pair<const char*, const char*>>{{"st2110inputaudioAes67ChannelMask", "3"},
                                                          {"st2110inputaudioAes67SampleRate", "3"},
                                                          {"st2110inputaudioAes67PacketInterval", "2"},
                                                          {"st2110inputaudioAes67ChannelNumber", "2"}})
        Engine().UpdateVar(label, ZEL::COid(".1"), value);
    m_Mem.ClearRecord();
    Publish("st2110inputaudioAes67Enable", ".1", "1");
    const std::vector<Write_t> expected = {{0x91B04, 1}, {0x91BAC, 1}, {0x91B08, 3},    {0x91B10, 0},
                                           {0x91B14, 48000}, {0x91B18, 1}, {0x91B1C, 1}, {0x91B20, 2}};
    const std::vector<Write_t> writes = m_Mem.Writes();
    EXPECT_THAT(writes, ::testing::IsSupersetOf(expected));
    // A mask of 4 or more is ignored.
    m_Mem.ClearRecord();
    Publish("st2110inputaudioAes67ChannelMask", ".1", "4");
    EXPECT_TRUE(m_Mem.Writes().empty());
}

// A source type of 0 or 1 (no audio) is ignored and commits nothing; 2 commits.
TEST_F(AudioControllerTest, AnHdmiSourceWithoutAudioPostsNoCommit)
{
    Build(2);
    for (const auto& [value, commits] : std::vector<std::pair<const char*, bool>>{{"1", false}, {"0", false}, {"2", true}})
    {
        SCOPED_TRACE(value);
        m_Mem.ClearRecord();
        Publish("hdmiinputAudioSourceType", ".1", value);
        EXPECT_EQ(!m_Mem.Writes().empty(), commits);
    }
    EXPECT_EQ(Last(kOutputMode), 3u) << "compressed HDMI audio";
}

TEST_F(AudioControllerTest, TheSameValueTwiceLeavesItsBitSetButCommitsNothing)
{
    Build(2);
    Set({{"analogaudioOutputVolumeControl", "50"}});
    m_Mem.ClearRecord();
    Set({{"analogaudioOutputVolumeControl", "50"}});
    EXPECT_TRUE(m_Mem.Writes().empty());
    // The next commit writes it with the rest.
    Set({{"st2110outputaudioVolumeControl", "150"}});
    EXPECT_EQ(m_Mem.WritesTo(kAnalogVolume), std::vector<uint32_t>{8});
    EXPECT_EQ(m_Mem.WritesTo(0x9060C), std::vector<uint32_t>{24});
}

// In automatic mode the HDMI rate decides (1 ms only at 32 kHz); in manual mode the value written
// stands, and the data model holds the interval in use either way.
TEST_F(AudioControllerTest, TheEncoderPacketIntervalFollowsTheHdmiRateUnlessManual)
{
    Build(2);
    Publish("hdmiinputAudioChannelSamples", ".1", "32000");
    EXPECT_EQ(Var("st2110outputaudioPacketInterval"), "2");
    EXPECT_EQ(Last(0x9132C), 1u);
    Set({{"st2110outputaudioPacketInterval", "1"}});
    EXPECT_EQ(Var("st2110outputaudioPacketInterval"), "2") << "automatic mode keeps its own";
    Set({{"st2110outputaudioPacketIntervalMode", "2"}, {"st2110outputaudioPacketInterval", "1"}});
    EXPECT_EQ(Var("st2110outputaudioPacketInterval"), "1");
    EXPECT_EQ(Last(0x9132C), 0u);
}

class DanteLoopTest : public AudioFixture
{
protected:
    void SetUp() override
    {
        m_Runner.SetStatus("check", 1);
        Build(2, true);
        // From here on no commit switches the analog port: the test alone moves the clock.
        m_PassWaits = false;
        // The first run wrote the file and, DEP not being needed, only logged a stop.
        ASSERT_TRUE(m_Log.WaitForLine("DEP has stoped"));
        EXPECT_TRUE(m_Runner.Commands().empty());
    }

    // After an advance: the loop has run and armed its next run a period ahead.
    bool WaitForIdleRun()
    {
        return QW::Clock::WaitForTimedWaitersUntil(1, QW::Clock::AfterMs(AudioController::DANTE_IDLE_PERIOD_MS));
    }

    LogCapture m_Log{"kvz.DanteDep"};
};

TEST_F(DanteLoopTest, TheDanteTransmitterAloneNeedsTheServiceButNotTheInput)
{
    Publish("danteaudiooutputEnable", ".1", "1");
    ASSERT_TRUE(m_Runner.WaitForCalls(2));
    EXPECT_EQ(m_Runner.Commands(), (std::vector<std::string>{"check", "start"}));
    EXPECT_EQ(m_Runner.Calls().back(), (std::vector<std::string>{"/etc/init.d/dante", "start"}));
    EXPECT_EQ(Var("danteaudioinputEnableStatus"), "2");
    EXPECT_EQ(Last(DanteAudioHal::REG_MCLK_NUMERATOR), 48000u << 9);
}

TEST_F(DanteLoopTest, AServiceNoLongerNeededStopsAtTheEighteenHundredAndFirstRun)
{
    Publish("danteaudiooutputEnable", ".1", "1");
    ASSERT_TRUE(m_Runner.WaitForCalls(2));
    Publish("danteaudiooutputEnable", ".1", "2");
    ASSERT_TRUE(WaitForIdleRun());
    for (uint32_t run = 2; run <= AudioController::DANTE_IDLE_RUNS; ++run)
    {
        QW::Clock::AdvanceMs(AudioController::DANTE_IDLE_PERIOD_MS);
        ASSERT_TRUE(WaitForIdleRun()) << run;
    }
    EXPECT_EQ(m_Runner.Commands().size(), 2u);
    QW::Clock::AdvanceMs(AudioController::DANTE_IDLE_PERIOD_MS);
    ASSERT_TRUE(m_Runner.WaitForCalls(3));
    EXPECT_EQ(m_Runner.Commands().back(), "stop");
    // The counting has ended: no run is armed.
    EXPECT_FALSE(QW::Clock::WaitForTimedWaitersUntil(1, QW::Clock::AfterMs(1), 200));
}

// A prefix or interface change rewrites the capability file; the Dante input in use publishes 1.
TEST_F(DanteLoopTest, TheDeviceSettingsGoIntoTheCapabilityFile)
{
    Set({{"dantedevicePrefix", "Studio"}, {"dantedeviceNic", "2"}});
    Publish("inputselectionAudioSource", ".0", "2");
    ASSERT_TRUE(m_Runner.WaitForCalls(2));
    EXPECT_EQ(Var("danteaudioinputEnableStatus"), "1");
    ZEL::CParam file;
    ASSERT_TRUE(file.DeserializeFile(DanteDep::CAPABILITY_FILE));
    EXPECT_EQ(file["product"]["devicePrefix"].ToString(), "Studio");
    EXPECT_EQ(file["network"]["interfaces"][size_t(0)].ToString(), "eth1");
}
}  // namespace
