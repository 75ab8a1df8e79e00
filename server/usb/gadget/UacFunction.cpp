#include "UacFunction.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "AudioTransmitter.h"

namespace
{
constexpr const char* GADGET_CARD_ID = "UAC1Gadget";
constexpr const char* GADGET_MIXER_NAME = "UAC1_Gadget";
// The kernel's largest number of sound cards: the card search ends there.
constexpr int MAX_CARDS = 256;

// The device index in a node name after "pcmC<card>D", all its digits; false when the name has
// none there.
bool DeviceIndex(const std::string& node, const std::string& card, std::string& index)
{
    const std::string pattern = "pcmC" + card + "D";
    const size_t found = node.find(pattern);
    if (found == std::string::npos)
        return false;
    size_t end = found + pattern.size();
    while (end < node.size() && std::isdigit(static_cast<unsigned char>(node[end])) != 0)
        ++end;
    index = node.substr(found + pattern.size(), end - found - pattern.size());
    return !index.empty();
}
}  // namespace

uint32_t UacSampleRate(const StreamFormatInfo& format)
{
    if (format.samFreqType == 0)
        return format.upperSamFreq;
    return format.rates.empty() ? 48000 : format.rates.back();
}

UacFunction::UacFunction(UacFuncConfig& config) : UacFunction(config, Backend_t{})
{
}

UacFunction::UacFunction(UacFuncConfig& config, const Backend_t& backend)
    : m_Config(config), m_Backend(backend), m_Log(log4cpp::Category::getInstance("kvz.UacFunc"))
{
    m_Log.debug("UacFunction");
}

UacFunction::~UacFunction()
{
    if (m_Enabled)
        Disable();
    m_Log.debug("~UacFunction");
    m_MicTransmitter.reset();
    m_SpkTransmitter.reset();
}

bool UacFunction::Enable()
{
    m_Log.debug("Enable UAC device");
    if (m_Config.hasMic)
        StartMicrophone();
    if (m_Config.hasSpk)
        StartSpeaker();
    m_Enabled = true;
    return true;
}

void UacFunction::Disable()
{
    if (!m_Enabled)
        return;
    if (m_Config.hasMic)
        StopMicrophone();
    if (m_Config.hasSpk)
        StopSpeaker();
    m_Enabled = false;
    m_Log.debug("Disable UAC device");
}

void UacFunction::StartMicrophone()
{
    const uint32_t rate = UacSampleRate(m_Config.micFormat);
    const std::string source = FindSrcSoundDevicePath(m_Config.deviceId.vendorId, m_Config.deviceId.productId);
    const std::string sink = FindSinkSoundDevicePath(GADGET_CARD_ID);
    m_MicTransmitter = std::make_shared<AudioTransmitter>(source, sink, "Mic", rate, m_Config.micFormat.channels,
                                                          m_Config.micFormat.bitResolution, *m_Backend.alsa);
    m_MicTransmitter->Start();
}

void UacFunction::StartSpeaker()
{
    const uint32_t rate = UacSampleRate(m_Config.spkFormat);
    const std::string source = FindSinkSoundDevicePath(GADGET_CARD_ID);
    const std::string sink = FindSrcSoundDevicePath(m_Config.deviceId.vendorId, m_Config.deviceId.productId);
    m_SpkTransmitter = std::make_shared<AudioTransmitter>(source, sink, "Spk", rate, m_Config.spkFormat.channels,
                                                          m_Config.spkFormat.bitResolution, *m_Backend.alsa);
    m_SpkTransmitter->Start();
}

void UacFunction::StopMicrophone()
{
    if (m_MicTransmitter)
        m_MicTransmitter->Stop();
}

void UacFunction::StopSpeaker()
{
    if (m_SpkTransmitter)
        m_SpkTransmitter->Stop();
}

int UacFunction::GetSinkCardID(const std::string& name)
{
    TinyalsaApi& alsa = *m_Backend.alsa;
    for (int card = 0; card < MAX_CARDS; ++card)
    {
        mixer* opened = alsa.MixerOpen(static_cast<unsigned int>(card));
        if (opened == nullptr)
            return card;
        const char* mixerName = alsa.MixerGetName(opened);
        const bool found = mixerName != nullptr && name == mixerName;
        alsa.MixerClose(opened);
        if (found)
            return card;
    }
    return MAX_CARDS;
}

std::string UacFunction::FindSinkSoundDevicePath(const std::string& cardId)
{
    std::string path = "hw:1,0";
    const std::string card = std::to_string(GetSinkCardID(GADGET_MIXER_NAME));
    std::vector<SoundDevice_t> devices;
    if (!m_Backend.sound->ListSoundDevices(devices))
    {
        m_Log.error("Can't create udev");
        return path;
    }
    bool cardFound = false;
    for (const SoundDevice_t& device : devices)
    {
        if (device.id && *device.id == cardId)
            cardFound = true;
        if (!cardFound || !device.devName)
            continue;
        m_Log.debug("sink cardId:[%s] deviceName:[%s]", card.c_str(), device.devName->c_str());
        std::string index;
        if (DeviceIndex(*device.devName, card, index))
        {
            path = "hw:" + card + "," + index;
            m_Log.debug("sink hwPath:[%s] ", path.c_str());
            break;
        }
    }
    return path;
}

std::string UacFunction::FindSrcSoundDevicePath(uint16_t vendorId, uint16_t productId)
{
    std::string path = "hw:0,0";
    std::string card = "0";
    char vendor[8];
    char product[8];
    std::snprintf(vendor, sizeof vendor, "%04x", vendorId);
    std::snprintf(product, sizeof product, "%04x", productId);
    std::vector<SoundDevice_t> devices;
    if (!m_Backend.sound->ListSoundDevices(devices))
    {
        m_Log.error("Can't create udev");
        return path;
    }
    for (const SoundDevice_t& device : devices)
    {
        if (!device.hasUsbParent || !device.idVendor || !device.idProduct || *device.idVendor != vendor ||
            *device.idProduct != product)
            continue;
        if (device.sysnum)
            card = *device.sysnum;
        if (!device.devName)
            continue;
        m_Log.debug("src cardId:[%s] deviceName[%s]", card.c_str(), device.devName->c_str());
        std::string index;
        if (DeviceIndex(*device.devName, card, index))
        {
            path = "hw:" + card + "," + index;
            m_Log.debug("src hwPath:[%s] ", path.c_str());
            break;
        }
    }
    return path;
}
