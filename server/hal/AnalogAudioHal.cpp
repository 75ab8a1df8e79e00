#include "AnalogAudioHal.h"

#include "IpmxCommon.h"

#include "CThread.h"

AnalogAudioHal::AnalogAudioHal(IMemAdapter& mem, GpioController& gpio) : m_Mem(mem), m_Gpio(gpio) {}

void AnalogAudioHal::SwitchDirection(bool input)
{
    // Muted while the direction changes, so the switch does not click on the line.
    SetAudioMuteByGpio(true);
    QW::CThread::Sleep(DIRECTION_SETTLE_MS);
    SetDirectionByGpio(input);
    QW::CThread::Sleep(DIRECTION_SETTLE_MS);
    SetAudioMuteByGpio(false);
    ResetChip();
}

void AnalogAudioHal::SetDirectionAsInput()
{
    SwitchDirection(true);
    m_Mem.Write(REG_OUTPUT_CONTROL, OUTPUT_OFF);
}

void AnalogAudioHal::SetDirectionAsOutput(Enable_e enable)
{
    SwitchDirection(false);
    SetOutputChipRegisters(enable);
}

void AnalogAudioHal::ResetChip()
{
    m_Gpio.SetValue(CODEC_RESET_PIN, CODEC_RESET_PIN_TYPE, false);
    QW::CThread::Sleep(CODEC_RESET_MS);
    m_Gpio.SetValue(CODEC_RESET_PIN, CODEC_RESET_PIN_TYPE, true);
    m_Gpio.SetValue(CODEC_RESET_PIN, CODEC_RESET_PIN_TYPE, false);
}

Enable_e AnalogAudioHal::GetInputStatus()
{
    return m_Mem.Read(REG_INPUT_STATUS) != 0 ? ENABLE_ON : ENABLE_OFF;
}

Enable_e AnalogAudioHal::GetOutputStatus()
{
    return m_Mem.Read(REG_OUTPUT_STATUS) != 0 ? ENABLE_ON : ENABLE_OFF;
}

void AnalogAudioHal::SetAudioSource(InputAudioSource_e source, AudioCodecType_e codec)
{
    m_Mem.Write(REG_OUTPUT_SOURCE, IpmxCommon::GetTranslateAudioSourceValue(source, codec));
}

void AnalogAudioHal::SetOutputVolume(uint8_t volume)
{
    m_Mem.Write(REG_OUTPUT_VOLUME, volume);
}

void AnalogAudioHal::SetOutputChipRegisters(Enable_e enable)
{
    m_Mem.Write(REG_OUTPUT_CONTROL, enable == ENABLE_ON ? OUTPUT_ON : OUTPUT_OFF);
}

void AnalogAudioHal::OpenAudioOutput()
{
    m_Mem.Write(REG_OUTPUT_CONTROL, OUTPUT_ON);
}

void AnalogAudioHal::CloseAudioOutput()
{
    m_Mem.Write(REG_OUTPUT_CONTROL, OUTPUT_OFF);
}

void AnalogAudioHal::SetDirectionByGpio(bool input)
{
    m_Gpio.SetValue(DIRECTION_PIN, DIRECTION_PIN_TYPE, input);
}

void AnalogAudioHal::SetAudioMuteByGpio(bool mute)
{
    m_Gpio.SetValue(MUTE_PIN, MUTE_PIN_TYPE, mute);
}
