#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <log4cpp/Category.hh>

#include "CThread.h"
#include "TinyalsaApi.h"

// One direction of sound between two ALSA sound cards: "Mic" from the attached device's card to the
// gadget's card, "Spk" from the gadget's card to the device's. One thread copies the frames from the
// source stream to the sink stream, a second copies the volume and switch the computer sets on the
// gadget's card onto the device's card. The owner's thread starts, stops and destroys it; the
// threads are paused and then cancelled before the streams and mixers are closed.
class AudioTransmitter
{
public:
    static constexpr unsigned int PERIOD_SIZE = 1024;
    static constexpr unsigned int PERIOD_COUNT = 4;
    static constexpr unsigned int START_THRESHOLD = 1024;
    static constexpr unsigned int STOP_THRESHOLD = 4096;
    static constexpr unsigned int SILENCE_THRESHOLD = 4096;
    static constexpr int PCM_WAIT_MS = 100;
    static constexpr uint32_t IO_ERROR_PAUSE_MS = 10;
    static constexpr int MIXER_WAIT_MS = 1000;

    // source and sink are card paths "hw:C,D"; name is "Mic" or "Spk".
    AudioTransmitter(const std::string& source, const std::string& sink, const std::string& name, uint32_t rate,
                     uint32_t channels, uint32_t bits, TinyalsaApi& api = TinyalsaApi::Real());
    ~AudioTransmitter();
    AudioTransmitter(const AudioTransmitter&) = delete;
    AudioTransmitter& operator=(const AudioTransmitter&) = delete;

    void Start();
    void Stop();
    void Cleanup();

    bool PcmLoop();
    bool MixerLoop();

    static pcm_format ConvertBitsToFormat(uint32_t bits);

    uint32_t GetFrameSize() const { return m_FrameSize; }
    uint32_t GetBufferSize() const { return m_BufferSize; }
    uint32_t GetBlockSize() const { return m_BlockSize; }
    const pcm_config& GetPcmConfig() const { return m_PcmConfig; }

private:
    void InitPcm(const std::string& path, pcm*& stream, unsigned int flags);
    int InitMixer(const std::string& source, const std::string& sink, const std::string& name);
    // The control whose name contains the key, or nullptr with the key's message logged.
    mixer_ctl* FindControl(mixer* opened, const char* key, std::string* name = nullptr);
    void CopyVolume();
    void CopySwitch();
    std::string GetControlNameByKey(mixer* opened, const std::string& key);
    bool BothStreams() const { return m_SrcPcm != nullptr && m_SinkPcm != nullptr; }

    TinyalsaApi& m_Api;
    pcm* m_SrcPcm = nullptr;
    pcm* m_SinkPcm = nullptr;
    mixer* m_DeviceMixer = nullptr;
    mixer* m_GadgetMixer = nullptr;
    mixer_ctl* m_DeviceVolumeCtl = nullptr;
    mixer_ctl* m_GadgetVolumeCtl = nullptr;
    mixer_ctl* m_DeviceSwitchCtl = nullptr;
    mixer_ctl* m_GadgetSwitchCtl = nullptr;
    std::string m_GadgetVolumeName;
    std::string m_GadgetSwitchName;
    uint32_t m_VolumePercent = 0;
    uint32_t m_SwitchValue = 0;
    pcm_config m_PcmConfig;
    uint32_t m_FrameSize = 0;
    uint32_t m_BufferSize = 0;
    uint32_t m_BlockSize = 0;
    std::vector<unsigned char> m_Buffer;
    log4cpp::Category& m_Log;
    QW::CThread m_PcmThread;
    QW::CThread m_MixerThread;
};
