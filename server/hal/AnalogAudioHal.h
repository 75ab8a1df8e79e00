#pragma once

#include "GpioController.h"
#include "IMemAdapter.h"

#include "FormatTypes.h"

#include <cstdint>

// The analog audio port of the FPGA: one line connector that is either an input or an output. Its
// direction is switched by GPIO lines around a reset of the audio codec; the FPGA registers hold
// the output's source, volume and switch and report the signal status of both directions.
class AnalogAudioHal
{
public:
    static constexpr uint32_t REG_INPUT_STATUS = 0x90630;
    static constexpr uint32_t REG_OUTPUT_CONTROL = 0x90644;
    static constexpr uint32_t REG_OUTPUT_SOURCE = 0x90648;
    static constexpr uint32_t REG_OUTPUT_VOLUME = 0x90650;
    static constexpr uint32_t REG_OUTPUT_STATUS = 0x90678;
    static constexpr uint32_t OUTPUT_ON = 9;
    static constexpr uint32_t OUTPUT_OFF = 8;

    // The GPIO lines: direction (1 input, 0 output), codec reset, mute (1 muted).
    static constexpr unsigned DIRECTION_PIN = 10;
    static constexpr GpioController::GpioPinType_e DIRECTION_PIN_TYPE = GpioController::GPIO_PIN_TYPE_MIO;
    static constexpr unsigned CODEC_RESET_PIN = 25;
    static constexpr GpioController::GpioPinType_e CODEC_RESET_PIN_TYPE = GpioController::GPIO_PIN_TYPE_MIO;
    static constexpr unsigned MUTE_PIN = 5;
    static constexpr GpioController::GpioPinType_e MUTE_PIN_TYPE = GpioController::GPIO_PIN_TYPE_EMIO;

    // The pause around the direction switch, and the codec's reset hold.
    static constexpr uint32_t DIRECTION_SETTLE_MS = 50;
    static constexpr uint32_t CODEC_RESET_MS = 100;

    AnalogAudioHal(IMemAdapter& mem, GpioController& gpio);

    // Each switch mutes the port, changes the direction, unmutes, resets the codec and sets the
    // output switch; it blocks the caller for at least 200 ms.
    void SetDirectionAsInput();
    // The output is switched on for 1 and left off for any other value.
    void SetDirectionAsOutput(Enable_e enable);
    void ResetChip();

    // 1 while a signal is present, 2 while none is.
    Enable_e GetInputStatus();
    Enable_e GetOutputStatus();

    void SetAudioSource(InputAudioSource_e source, AudioCodecType_e codec);
    void SetOutputVolume(uint8_t volume);
    // 1 switches the output on, any other value off.
    void SetOutputChipRegisters(Enable_e enable);
    void OpenAudioOutput();
    void CloseAudioOutput();
    // true: input; false: output.
    void SetDirectionByGpio(bool input);
    void SetAudioMuteByGpio(bool mute);

private:
    // Mute, direction, unmute and codec reset: the part both direction switches share.
    void SwitchDirection(bool input);

    IMemAdapter& m_Mem;
    GpioController& m_Gpio;
};
