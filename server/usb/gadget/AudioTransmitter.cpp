#include "AudioTransmitter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CFunctor.h"

namespace
{
// A card path "hw:C,D"; false for any other text.
bool ParseCardPath(const std::string& path, unsigned int& card, unsigned int& device)
{
    char rest = 0;
    return std::sscanf(path.c_str(), "hw:%u,%u%c", &card, &device, &rest) == 2;
}

const char* MissingControlMessage(const std::string& key)
{
    if (key == "Capture Volume")
        return "Failed to get capture volume control";
    if (key == "Playback Volume")
        return "Failed to get playback volume control";
    if (key == "Capture Switch")
        return "Failed to get capture switch control";
    return "Failed to get playback switch control";
}
}  // namespace

AudioTransmitter::AudioTransmitter(const std::string& source, const std::string& sink, const std::string& name,
                                   uint32_t rate, uint32_t channels, uint32_t bits, TinyalsaApi& api)
    : m_Api(api),
      m_Log(log4cpp::Category::getInstance("kvz.AudioTransmitter")),
      m_PcmThread(QW::MakeFunctor(this, &AudioTransmitter::PcmLoop), name + "PcmLoop", QW::CThread::GetPriority(),
                  QW::CThread::GetPolicy()),
      m_MixerThread(QW::MakeFunctor(this, &AudioTransmitter::MixerLoop), name + "MixerLoop",
                    QW::CThread::GetPriority(), QW::CThread::GetPolicy())
{
    m_PcmConfig.channels = channels;
    m_PcmConfig.rate = rate;
    m_PcmConfig.period_size = PERIOD_SIZE;
    m_PcmConfig.period_count = PERIOD_COUNT;
    m_PcmConfig.format = ConvertBitsToFormat(bits);
    m_PcmConfig.start_threshold = START_THRESHOLD;
    m_PcmConfig.stop_threshold = STOP_THRESHOLD;
    m_PcmConfig.silence_threshold = SILENCE_THRESHOLD;
    m_PcmConfig.silence_size = 0;
    m_PcmConfig.avail_min = 0;

    InitPcm(source, m_SrcPcm, PCM_IN | PCM_MMAP | PCM_NONBLOCK);
    InitPcm(sink, m_SinkPcm, PCM_MMAP | PCM_NONBLOCK);
    // The sound flows whether or not the controls could be mirrored.
    InitMixer(source, sink, name);
    if (BothStreams())
    {
        m_FrameSize = m_Api.PcmFramesToBytes(m_SrcPcm, 1);
        m_BufferSize = m_Api.PcmGetBufferSize(m_SrcPcm);
        m_BlockSize = m_Api.PcmFramesToBytes(m_SrcPcm, m_BufferSize);
        m_Buffer.resize(m_BlockSize);
    }
    m_Log.debug("AudioTransmitter m_FrameSize:[%u],m_BufferSize:[%u] m_BlockSize:[%u] period_size:[%d]", m_FrameSize,
                m_BufferSize, m_BlockSize, static_cast<int>(m_PcmConfig.period_size));
}

AudioTransmitter::~AudioTransmitter()
{
    if (BothStreams())
    {
        m_PcmThread.Pause();
        m_MixerThread.Pause();
    }
    Cleanup();
}

pcm_format AudioTransmitter::ConvertBitsToFormat(uint32_t bits)
{
    switch (bits)
    {
        case 8:
            return PCM_FORMAT_S8;
        case 24:
            return PCM_FORMAT_S24_LE;
        case 32:
            return PCM_FORMAT_S32_LE;
        default:
            return PCM_FORMAT_S16_LE;
    }
}

void AudioTransmitter::InitPcm(const std::string& path, pcm*& stream, unsigned int flags)
{
    unsigned int card = 0;
    unsigned int device = 0;
    if (!ParseCardPath(path, card, device))
    {
        m_Log.error("Failed to open for Pcm [%s]", path.c_str());
        return;
    }
    pcm* opened = m_Api.PcmOpen(card, device, flags, &m_PcmConfig);
    if (opened == nullptr || !m_Api.PcmIsReady(opened))
    {
        m_Log.error("Failed to open for Pcm %u,%u", card, device);
        if (opened != nullptr)
            m_Api.PcmClose(opened);
        return;
    }
    stream = opened;
}

std::string AudioTransmitter::GetControlNameByKey(mixer* opened, const std::string& key)
{
    const unsigned int count = m_Api.MixerGetNumCtls(opened);
    for (unsigned int id = 0; id < count; ++id)
    {
        const char* name = m_Api.MixerCtlGetName(m_Api.MixerGetCtl(opened, id));
        if (name == nullptr)
            continue;
        m_Log.debug("id:[%d] control name:[%s]", static_cast<int>(id), name);
        if (key.empty() || std::strstr(name, key.c_str()) != nullptr)
            return name;
    }
    return "";
}

mixer_ctl* AudioTransmitter::FindControl(mixer* opened, const char* key, std::string* name)
{
    const std::string found = GetControlNameByKey(opened, key);
    mixer_ctl* control = found.empty() ? nullptr : m_Api.MixerGetCtlByName(opened, found.c_str());
    if (control == nullptr)
        m_Log.error("%s", MissingControlMessage(key));
    else if (name != nullptr)
        *name = found;
    return control;
}

int AudioTransmitter::InitMixer(const std::string& source, const std::string& sink, const std::string& name)
{
    const bool mic = name == "Mic";
    unsigned int sourceCard = 0;
    unsigned int sinkCard = 0;
    unsigned int device = 0;
    const bool sourceParsed = ParseCardPath(source, sourceCard, device);
    const bool sinkParsed = ParseCardPath(sink, sinkCard, device);
    const std::string& devicePath = mic ? source : sink;
    const std::string& gadgetPath = mic ? sink : source;
    if (!(mic ? sourceParsed : sinkParsed) ||
        (m_DeviceMixer = m_Api.MixerOpen(mic ? sourceCard : sinkCard)) == nullptr)
    {
        m_Log.error("Failed to open %s mixer", devicePath.c_str());
        return -1;
    }
    if (!(mic ? sinkParsed : sourceParsed) ||
        (m_GadgetMixer = m_Api.MixerOpen(mic ? sinkCard : sourceCard)) == nullptr)
    {
        m_Log.error("Failed to open %s mixer", gadgetPath.c_str());
        return -1;
    }
    const char* deviceVolumeKey = mic ? "Capture Volume" : "Playback Volume";
    const char* deviceSwitchKey = mic ? "Capture Switch" : "Playback Switch";
    const char* gadgetVolumeKey = mic ? "Playback Volume" : "Capture Volume";
    const char* gadgetSwitchKey = mic ? "Playback Switch" : "Capture Switch";
    std::string gadgetVolumeName;
    std::string gadgetSwitchName;
    if ((m_DeviceVolumeCtl = FindControl(m_DeviceMixer, deviceVolumeKey)) == nullptr ||
        (m_GadgetVolumeCtl = FindControl(m_GadgetMixer, gadgetVolumeKey, &gadgetVolumeName)) == nullptr ||
        (m_DeviceSwitchCtl = FindControl(m_DeviceMixer, deviceSwitchKey)) == nullptr ||
        (m_GadgetSwitchCtl = FindControl(m_GadgetMixer, gadgetSwitchKey, &gadgetSwitchName)) == nullptr)
        return -1;
    m_GadgetVolumeName = gadgetVolumeName;
    CopyVolume();
    m_GadgetSwitchName = gadgetSwitchName;
    CopySwitch();
    m_Api.MixerSubscribeEvents(m_GadgetMixer, 1);
    return 0;
}

// A gadget control that cannot be read is not copied: its error code would mute the device.
void AudioTransmitter::CopyVolume()
{
    const int percent = m_Api.MixerCtlGetPercent(m_GadgetVolumeCtl, 0);
    if (percent < 0)
        return;
    m_VolumePercent = static_cast<uint32_t>(percent);
    m_Api.MixerCtlSetPercent(m_DeviceVolumeCtl, 0, percent);
}

void AudioTransmitter::CopySwitch()
{
    const int value = m_Api.MixerCtlGetValue(m_GadgetSwitchCtl, 0);
    if (value < 0)
        return;
    m_SwitchValue = static_cast<uint32_t>(value);
    m_Api.MixerCtlSetValue(m_DeviceSwitchCtl, 0, value);
}

void AudioTransmitter::Start()
{
    if (!BothStreams())
        return;
    m_Api.PcmPrepare(m_SrcPcm);
    m_Api.PcmPrepare(m_SinkPcm);
    m_PcmThread.Run();
    m_MixerThread.Run();
}

void AudioTransmitter::Stop()
{
    if (!BothStreams())
        return;
    m_PcmThread.Pause();
    m_MixerThread.Pause();
}

void AudioTransmitter::Cleanup()
{
    m_PcmThread.Cancel();
    m_MixerThread.Cancel();
    if (m_DeviceMixer != nullptr)
        m_Api.MixerClose(m_DeviceMixer);
    if (m_GadgetMixer != nullptr)
        m_Api.MixerClose(m_GadgetMixer);
    if (m_SrcPcm != nullptr)
        m_Api.PcmClose(m_SrcPcm);
    if (m_SinkPcm != nullptr)
        m_Api.PcmClose(m_SinkPcm);
    m_DeviceMixer = nullptr;
    m_GadgetMixer = nullptr;
    m_DeviceVolumeCtl = m_GadgetVolumeCtl = m_DeviceSwitchCtl = m_GadgetSwitchCtl = nullptr;
    m_SrcPcm = nullptr;
    m_SinkPcm = nullptr;
}

bool AudioTransmitter::PcmLoop()
{
    if (!BothStreams())
        return false;
    if (m_Api.PcmWait(m_SrcPcm, PCM_WAIT_MS) == -EIO)
    {
        QW::CThread::Sleep(IO_ERROR_PAUSE_MS);
        return true;
    }
    const int frames = m_Api.PcmReadi(m_SrcPcm, m_Buffer.data(), m_BufferSize);
    if (frames > 0)
        m_Api.PcmWritei(m_SinkPcm, m_Buffer.data(), static_cast<unsigned int>(frames));
    return true;
}

bool AudioTransmitter::MixerLoop()
{
    if (m_DeviceMixer == nullptr || m_GadgetMixer == nullptr)
        return false;
    mixer_ctl_event event{};
    if (m_Api.MixerWaitEvent(m_GadgetMixer, MIXER_WAIT_MS) > 0 && m_Api.MixerReadEvent(m_GadgetMixer, &event) == 1)
    {
        char name[sizeof event.data.element.id.name + 1] = {};
        std::memcpy(name, event.data.element.id.name, sizeof event.data.element.id.name);
        m_Log.debug("control name:[%s]", name);
        if (!m_GadgetVolumeName.empty() && m_GadgetVolumeName == name)
        {
            CopyVolume();
            m_Log.debug("event type:[%d] name:[%s] volume percent :[%d]", event.type, name,
                        static_cast<int>(m_VolumePercent));
        }
        else if (!m_GadgetSwitchName.empty() && m_GadgetSwitchName == name)
        {
            CopySwitch();
            m_Log.debug("event type:[%d] name:[%s] switch:[%d]", event.type, name, static_cast<int>(m_SwitchValue));
        }
    }
    return true;
}
