#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <log4cpp/Category.hh>

#include "SoundDeviceLookup.h"
#include "TinyalsaApi.h"
#include "UacParser.h"
#include "UsbDeviceId_t.h"

class AudioTransmitter;

// What the gadget's audio function offers of one attached audio device: the directions it has and
// the format chosen for each.
struct UacFuncConfig
{
    bool hasMic = false;
    bool hasSpk = false;
    StreamFormatInfo micFormat;
    StreamFormatInfo spkFormat;
    UsbDeviceId_t deviceId{};
};

// The sampling rate a format is relayed at: the last of its rates (48000 when it lists none), or
// the top of its continuous range.
uint32_t UacSampleRate(const StreamFormatInfo& format);

// One running audio device: a "Mic" relay from the device's sound card to the gadget's and a "Spk"
// relay back, for the directions it has. It finds the two cards through udev and the mixer names.
class UacFunction
{
public:
    // The sound cards as the function reaches them.
    struct Backend_t
    {
        TinyalsaApi* alsa = &TinyalsaApi::Real();
        const SoundDeviceLookup* sound = &SoundDeviceLookup::Udev();
    };

    explicit UacFunction(UacFuncConfig& config);
    UacFunction(UacFuncConfig& config, const Backend_t& backend);
    ~UacFunction();
    UacFunction(const UacFunction&) = delete;
    UacFunction& operator=(const UacFunction&) = delete;

    bool Enable();
    void Disable();
    bool CheckEnable() const { return m_Enabled; }

    void StartMicrophone();
    void StartSpeaker();
    void StopMicrophone();
    void StopSpeaker();

    // The index of the card whose mixer has the name; the first index without a card when none has.
    int GetSinkCardID(const std::string& name);
    // "hw:C,D" of the gadget's card (id cardId, "hw:1,0" when not found) and of the attached device's
    // card ("hw:0,0" when not found).
    std::string FindSinkSoundDevicePath(const std::string& cardId);
    std::string FindSrcSoundDevicePath(uint16_t vendorId, uint16_t productId);

    const std::shared_ptr<AudioTransmitter>& GetMicTransmitter() const { return m_MicTransmitter; }
    const std::shared_ptr<AudioTransmitter>& GetSpkTransmitter() const { return m_SpkTransmitter; }

private:
    UacFuncConfig m_Config;
    Backend_t m_Backend;
    std::shared_ptr<AudioTransmitter> m_MicTransmitter;
    std::shared_ptr<AudioTransmitter> m_SpkTransmitter;
    bool m_Enabled = false;
    log4cpp::Category& m_Log;
};
