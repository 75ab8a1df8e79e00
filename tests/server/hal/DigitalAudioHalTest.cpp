// DigitalAudioHal on a recording window, with the HDMI output stage's HAL on its chip model.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../LogCapture.h"
#include "BridgeChipTestSupport.h"
#include "DigitalAudioHal.h"
#include "GpioTestSupport.h"
#include "Lt86121exChip.h"
#include "RecordingMemAdapter.h"
#include "VideoHalTestSupport.h"

namespace
{
using Write_t = RecordingMemAdapter::Write_t;
using Bytes = std::vector<uint8_t>;

class DigitalAudioHalTest : public ::testing::Test
{
protected:
    DigitalAudioHalTest()
    {
        QW::Clock::CManualScope clock;
        RunPassingWaits([this] { m_OutputStage = std::make_unique<Lt86121exControlHal>(m_I2c, m_Gpio); });
        m_Hal = std::make_unique<DigitalAudioHal>(m_Mem, *m_OutputStage);
    }

    // The first payload byte of every command the output stage took.
    std::vector<std::pair<char, uint8_t>> Commands() const
    {
        std::vector<std::pair<char, uint8_t>> commands;
        for (const CLt86121exChip::Command_t& command : m_Chip.Commands())
            commands.emplace_back(char(command.code), command.payload.at(0));
        return commands;
    }

    GpioTest::CGpioRoot m_Root;
    ChipTest::CTracedBus m_Bus{0};
    CLt86121exChip& m_Chip = m_Bus.Attach(Lt86121exControlHal::LT86121EX_I2C_ADDR, std::make_unique<CLt86121exChip>("", 1, 0));
    I2cCommunicator m_I2c{"/dev/i2c-0"};
    GpioController m_Gpio;
    RecordingMemAdapter m_Mem;
    LogCapture m_Log{"korvalen.digitalAudioHal"};
    std::unique_ptr<Lt86121exControlHal> m_OutputStage;
    std::unique_ptr<DigitalAudioHal> m_Hal;
};

TEST_F(DigitalAudioHalTest, AMeasuredRateCountsAsTheNominalOneWithin1000Hz)
{
    const std::pair<uint32_t, uint32_t> cases[] = {
        {33000, 32000}, {33001, 0},   {31000, 32000},   {30999, 0},       {45100, 44100},  {43100, 44100},
        {48000, 48000}, {0, 0},       {88200, 88200},   {97000, 96000},   {175400, 176400}, {193000, 192000},
        {193001, 0},    {40000, 0},   {0xFFFFFFFF, 0},
    };
    for (const auto& [measured, nominal] : cases)
    {
        m_Mem.SetWord(DigitalAudioHal::REG_MEASURED_SAMPLE_RATE, measured);
        EXPECT_EQ(m_Hal->GetNonStandardPcmSampleRate(), nominal) << measured;
    }
}

TEST_F(DigitalAudioHalTest, TheSourceGoesToTheEncoderRegistersInModeTwoAndToTheDecoderOnesOtherwise)
{
    m_Hal->SetAudioSource(UNIT_MODE_ENCODER, INPUT_AUDIO_SOURCE_ANALOG, AUDIO_CODEC_TYPE_PCM);
    m_Hal->SetAudioSource(UNIT_MODE_DECODER, INPUT_AUDIO_SOURCE_HDMI, AUDIO_CODEC_TYPE_PCM);
    m_Hal->SetAudioSource(UNIT_MODE_INVALID, INPUT_AUDIO_SOURCE_IP, AUDIO_CODEC_TYPE_COMPRESSED);
    EXPECT_EQ(m_Mem.Writes(), (std::vector<Write_t>{{0x908a0, 3},
                                                     {0x90608, 3},
                                                     {0x906c4, 1},
                                                     {0x906c8, 0},
                                                     {0x906c4, 0},
                                                     {0x906c8, 5}}));
}

TEST_F(DigitalAudioHalTest, ReceiveI2sModeRoutingAndVolumeRegisters)
{
    m_Hal->OpenAudioRx();
    m_Hal->CloseAudioRx();
    m_Hal->OpenI2sInput();
    m_Hal->CloseI2sInput();
    m_Hal->SetInput();
    m_Hal->SetAudioInputMode(static_cast<DigitalAudioHal::DigitalAudioMode_e>(2));
    m_Hal->SetAudioOutputMode(static_cast<DigitalAudioHal::DigitalAudioMode_e>(4));
    m_Hal->SetOutput(7);
    m_Hal->SetOutputVolume(128);
    EXPECT_EQ(m_Mem.Writes(), (std::vector<Write_t>{{0x90688, 1},
                                                     {0x90688, 0},
                                                     {0x9068c, 0},
                                                     {0x9068c, 1},
                                                     {0x9068c, 1},
                                                     {0x9068c, 0},
                                                     {0x90680, 2},
                                                     {0x906c0, 4},
                                                     {0x906cc, 7},
                                                     {0x906d4, 128}}));
}

TEST_F(DigitalAudioHalTest, SampleRateAndAudioModeReachTheOutputStageAsCommands)
{
    for (uint32_t rate : {2u, 0u, 1u, 3u, 4u, 5u, 6u, 7u, 9u})
        m_Hal->SetLontiumAudioSampleRate(static_cast<AudioSampleRate_e>(rate));
    for (uint32_t mode : {0u, 5u, 1u, 2u, 3u, 4u, 7u})
        m_Hal->SetLontiumAudioMode(static_cast<AudioMode_e>(mode));
    EXPECT_EQ(Commands(), (std::vector<std::pair<char, uint8_t>>{{'3', 0x0B},
                                                                  {'3', 0x2B},
                                                                  {'3', 0x3B},
                                                                  {'3', 0x2B},
                                                                  {'3', 0x8B},
                                                                  {'3', 0xAB},
                                                                  {'3', 0xCB},
                                                                  {'3', 0xEB},
                                                                  {'3', 0x2B},
                                                                  {'9', 1},
                                                                  {'9', 3},
                                                                  {'9', 2},
                                                                  {'9', 0},
                                                                  {'9', 1}}));
    EXPECT_EQ(m_Log.Lines(), (std::vector<std::string>{
                                 "INFO SetLontiumAudioMode() audio mode: auto",
                                 "INFO SetLontiumAudioMode() audio mode: auto",
                                 "INFO SetLontiumAudioMode() audio mode: iis pcm",
                                 "INFO SetLontiumAudioMode() audio mode: iis pcm multichannel",
                                 "INFO SetLontiumAudioMode() audio mode: iis raw hbr",
                                 "INFO SetLontiumAudioMode() audio mode: spdif raw",
                                 "INFO SetLontiumAudioMode() audio mode: iis pcm",
                             }));
}

TEST_F(DigitalAudioHalTest, TheAudioInfoFrameCarriesItsFieldsAndChecksum)
{
    m_Hal->SetOutputAudioInfoFrame(1, 1, 3, 1, 0);
    const std::array<uint8_t, 14> frame = m_Chip.AudioInfoFrame();
    EXPECT_EQ(Bytes(frame.begin(), frame.end()), (Bytes{0x84, 0x01, 0x0A, 0x53, 0x11, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0}));
    uint8_t sum = 0;
    for (uint8_t byte : frame)
        sum = static_cast<uint8_t>(sum + byte);
    EXPECT_EQ(sum, 0);

    // A field too wide for its place is cut to it instead of spilling into its neighbour.
    const LtCommon::AudioInfoFrame_u wide = DigitalAudioHal::MakeAudioInfoFrame(0x1F, 0x0F, 0x0F, 0x07, 0x13);
    EXPECT_EQ(wide.bytes[4], 0xF7);
    EXPECT_EQ(wide.bytes[5], 0x1F);
    EXPECT_EQ(wide.bytes[7], 0x13);
}
}  // namespace
