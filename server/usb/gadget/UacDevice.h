#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <log4cpp/Category.hh>

#include "GadgetFunctionSet.h"
#include "UacFunction.h"
#include "UsbGadgetFunctions.h"

class GadgetController;

// The audio function of the gadget: for the attached audio device one UAC1 function whose capture
// side takes the device's speaker format and whose playback side its microphone format, with those
// folded into the gadget's product id; once the gadget is bound one UacFunction relaying the sound
// both ways between the device's card and the gadget's card.
class UacDevice : public GadgetFunctionSet
{
public:
    static constexpr uint16_t LOGITECH_MEETUP_VENDOR_ID = 0x046d;
    static constexpr uint16_t LOGITECH_MEETUP_PRODUCT_ID = 0x0867;

    // Reads a device's audio-streaming descriptors into the parser; false when it cannot.
    using StreamReader = std::function<bool(UacParser& parser, const UsbDeviceId_t& device)>;

    explicit UacDevice(GadgetController& controller);
    UacDevice(GadgetController& controller, StreamReader reader, const UacFunction::Backend_t& backend);
    ~UacDevice() override;
    UacDevice(const UacDevice&) = delete;
    UacDevice& operator=(const UacDevice&) = delete;

    bool AddFunctions(const std::vector<UsbDeviceId_t>& devices) override;
    bool EnableFunctions() override;
    void ClearFunctions() override;

    // 0; -1 when the device's descriptors cannot be read; the controller's error when the function
    // cannot be added.
    int32_t BuildFunctions(const UsbDeviceId_t& device);

    const std::vector<UacFuncConfig>& GetConfigs() const { return m_Configs; }
    const std::vector<std::shared_ptr<UacFunction>>& GetFunctions() const { return m_Functions; }

    // A direction's attributes from its format: the lowest `channels` bits, the rate, whole bytes.
    static int32_t ChannelMask(uint32_t channels);
    static int32_t SampleSize(const StreamFormatInfo& format);

private:
    // Takes a direction's format and its three attributes from its streams; true.
    bool ChooseDirection(const std::vector<AudioStreamInfo>& streams, const char* direction, StreamFormatInfo& format,
                         int32_t& chmask, int32_t& srate, int32_t& ssize);

    std::vector<UacFuncConfig> m_Configs;
    std::vector<std::shared_ptr<UacFunction>> m_Functions;
    GadgetController& m_Controller;
    StreamReader m_Reader;
    UacFunction::Backend_t m_Backend;
    log4cpp::Category& m_Log;
};
