#include "DigitalAudioHal.h"

#include "IpmxCommon.h"

DigitalAudioHal::DigitalAudioHal(IMemAdapter& mem, Lt86121exControlHal& outputStage)
    : m_Log(log4cpp::Category::getInstance("korvalen.digitalAudioHal")), m_Mem(mem), m_OutputStage(outputStage)
{
}

void DigitalAudioHal::OpenAudioRx()
{
    m_Mem.Write(REG_HDMI_AUDIO_RX, 1);
}

void DigitalAudioHal::CloseAudioRx()
{
    m_Mem.Write(REG_HDMI_AUDIO_RX, 0);
}

void DigitalAudioHal::OpenI2sInput()
{
    m_Mem.Write(REG_I2S_INPUT, 0);
}

void DigitalAudioHal::CloseI2sInput()
{
    m_Mem.Write(REG_I2S_INPUT, 1);
}

void DigitalAudioHal::SetInput()
{
    CloseI2sInput();
    OpenI2sInput();
}

void DigitalAudioHal::SetAudioInputMode(DigitalAudioMode_e mode)
{
    m_Mem.Write(REG_INPUT_MODE, mode);
}

void DigitalAudioHal::SetAudioOutputMode(DigitalAudioMode_e mode)
{
    m_Mem.Write(REG_OUTPUT_MODE, mode);
}

void DigitalAudioHal::SetOutput(uint32_t selection)
{
    m_Mem.Write(REG_OUTPUT_SELECTION, selection);
}

void DigitalAudioHal::SetOutputVolume(uint8_t volume)
{
    m_Mem.Write(REG_OUTPUT_VOLUME, volume);
}

void DigitalAudioHal::SetAudioSource(UnitMode_e mode, InputAudioSource_e source, AudioCodecType_e codec)
{
    const uint32_t value = IpmxCommon::GetTranslateAudioSourceValue(source, codec);
    if (mode == UNIT_MODE_ENCODER)
    {
        m_Mem.Write(REG_ENCODER_SOURCE, value);
        m_Mem.Write(REG_ENCODER_SOURCE_COPY, value);
        return;
    }
    m_Mem.Write(REG_DECODER_SOURCE_IS_HDMI, source == INPUT_AUDIO_SOURCE_HDMI ? 1 : 0);
    m_Mem.Write(REG_DECODER_SOURCE, value);
}

uint32_t DigitalAudioHal::GetNonStandardPcmSampleRate()
{
    static constexpr uint32_t kNominal[] = {32000, 44100, 48000, 88200, 96000, 176400, 192000};
    const uint32_t measured = m_Mem.Read(REG_MEASURED_SAMPLE_RATE);
    for (uint32_t rate : kNominal)
    {
        if (measured >= rate - SAMPLE_RATE_TOLERANCE && measured <= rate + SAMPLE_RATE_TOLERANCE)
            return rate;
    }
    return 0;
}

void DigitalAudioHal::SetLontiumAudioMode(AudioMode_e mode)
{
    uint8_t code = 1;
    const char* what = "iis pcm";
    switch (mode)
    {
        case AUDIO_MODE_AUTO:
        case AUDIO_MODE_AUTO_5:
            m_Log.info("%s() audio mode: auto", "SetLontiumAudioMode");
            return;
        case AUDIO_MODE_PCM_MULTI:
            code = 3;
            what = "iis pcm multichannel";
            break;
        case AUDIO_MODE_HBR:
            code = 2;
            what = "iis raw hbr";
            break;
        case AUDIO_MODE_RAW:
            code = 0;
            what = "spdif raw";
            break;
        default:
            break;
    }
    m_Log.info("%s() audio mode: %s", "SetLontiumAudioMode", what);
    m_OutputStage.Config(Lt86121exControlHal::LT86121EX_CMD_AUDIO_MODE, &code);
}

uint8_t DigitalAudioHal::GetLontiumSampleRateCode(AudioSampleRate_e rate)
{
    switch (rate)
    {
        case AUDIO_SAMPLE_RATE_32000:
            return 0x3B;
        case AUDIO_SAMPLE_RATE_44100:
            return 0x0B;
        case AUDIO_SAMPLE_RATE_88200:
            return 0x8B;
        case AUDIO_SAMPLE_RATE_96000:
            return 0xAB;
        case AUDIO_SAMPLE_RATE_176400:
            return 0xCB;
        case AUDIO_SAMPLE_RATE_192000:
            return 0xEB;
        default:
            return 0x2B;
    }
}

void DigitalAudioHal::SetLontiumAudioSampleRate(AudioSampleRate_e rate)
{
    const uint8_t code = GetLontiumSampleRateCode(rate);
    m_OutputStage.Config(Lt86121exControlHal::LT86121EX_CMD_AUDIO_SAMPLE_RATE, &code);
}

LtCommon::AudioInfoFrame_u DigitalAudioHal::MakeAudioInfoFrame(uint8_t codingType, uint8_t channelCount,
                                                               uint8_t sampleFrequency, uint8_t sampleSize,
                                                               uint8_t channelAllocation)
{
    LtCommon::AudioInfoFrame_u frame{};
    frame.bytes[0] = 0x84;
    frame.bytes[1] = 0x01;
    frame.bytes[2] = 10;
    // Each field kept to its width, so a value too large cannot spill into its neighbour.
    frame.bytes[4] = static_cast<uint8_t>(((codingType & 0x0F) << 4) | (channelCount & 0x07));
    frame.bytes[5] = static_cast<uint8_t>(((sampleFrequency & 0x07) << 2) | (sampleSize & 0x03));
    frame.bytes[7] = channelAllocation;
    frame.bytes[LtCommon::INFOFRAME_CHECKSUM_BYTE] = LtCommon::CalculateAudioInfoFrameCheckSum(frame);
    return frame;
}

void DigitalAudioHal::SetOutputAudioInfoFrame(uint8_t codingType, uint8_t channelCount, uint8_t sampleFrequency,
                                              uint8_t sampleSize, uint8_t channelAllocation)
{
    m_OutputStage.WriteAudioInfoFrame(
        MakeAudioInfoFrame(codingType, channelCount, sampleFrequency, sampleSize, channelAllocation));
}
