#pragma once

#include "IMemAdapter.h"
#include "Lt86121exControlHal.h"

#include "FormatTypes.h"

#include <log4cpp/Category.hh>

#include <cstdint>

// The HDMI (digital) audio path of the FPGA: HDMI audio receive, the I2S input, the output's
// routing, mode and volume, the measured input sample rate, and the audio settings of the HDMI
// output stage (audio mode, sample rate, audio InfoFrame), which it sends through the stage's HAL.
class DigitalAudioHal
{
public:
    static constexpr uint32_t REG_INPUT_MODE = 0x90680;
    static constexpr uint32_t REG_HDMI_AUDIO_RX = 0x90688;
    static constexpr uint32_t REG_I2S_INPUT = 0x9068c;
    static constexpr uint32_t REG_MEASURED_SAMPLE_RATE = 0x906b4;
    static constexpr uint32_t REG_OUTPUT_MODE = 0x906c0;
    static constexpr uint32_t REG_DECODER_SOURCE_IS_HDMI = 0x906c4;
    static constexpr uint32_t REG_DECODER_SOURCE = 0x906c8;
    static constexpr uint32_t REG_OUTPUT_SELECTION = 0x906cc;
    static constexpr uint32_t REG_OUTPUT_VOLUME = 0x906d4;
    static constexpr uint32_t REG_ENCODER_SOURCE = 0x908a0;
    static constexpr uint32_t REG_ENCODER_SOURCE_COPY = 0x90608;
    // A measured rate counts as a nominal one within this many Hz, both ends included.
    static constexpr uint32_t SAMPLE_RATE_TOLERANCE = 1000;

    // The FPGA's code of an audio mode, written as given.
    enum DigitalAudioMode_e : uint32_t
    {
    };

    DigitalAudioHal(IMemAdapter& mem, Lt86121exControlHal& outputStage);

    void OpenAudioRx();
    void CloseAudioRx();
    void OpenI2sInput();
    void CloseI2sInput();
    // Closes and opens the I2S input again.
    void SetInput();
    void SetAudioInputMode(DigitalAudioMode_e mode);
    void SetAudioOutputMode(DigitalAudioMode_e mode);
    void SetOutput(uint32_t selection);
    void SetOutputVolume(uint8_t volume);
    // The encoder side's source (unit mode 2), or the decoder side's with its HDMI flag.
    void SetAudioSource(UnitMode_e mode, InputAudioSource_e source, AudioCodecType_e codec);
    // The nominal rate (Hz) within 1000 Hz of the measured one, or 0.
    uint32_t GetNonStandardPcmSampleRate();

    // The output stage's settings. Modes 0 and 5 (automatic) send nothing.
    void SetLontiumAudioMode(AudioMode_e mode);
    void SetLontiumAudioSampleRate(AudioSampleRate_e rate);
    // The audio InfoFrame of the fields given (each kept to its width), with its checksum.
    void SetOutputAudioInfoFrame(uint8_t codingType, uint8_t channelCount, uint8_t sampleFrequency, uint8_t sampleSize,
                                 uint8_t channelAllocation);

    // The code the output stage takes for a sample rate: the IEC 60958 sampling-frequency code
    // in the high nibble, 0xB in the low one; 48000 for none and any other value.
    static uint8_t GetLontiumSampleRateCode(AudioSampleRate_e rate);
    static LtCommon::AudioInfoFrame_u MakeAudioInfoFrame(uint8_t codingType, uint8_t channelCount,
                                                         uint8_t sampleFrequency, uint8_t sampleSize,
                                                         uint8_t channelAllocation);

private:
    log4cpp::Category& m_Log;
    IMemAdapter& m_Mem;
    Lt86121exControlHal& m_OutputStage;
};
