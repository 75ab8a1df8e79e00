#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <string>

#include <log4cpp/Category.hh>

#include "CMutex.h"
#include "COid.h"
#include "CUncopyable.h"
#include "CZelServer.h"
#include "FormatTypes.h"
#include "IManagedEventSink.h"
#include "Sdp.h"

// Takes the SDP files uploaded into the rows "VideoSdp", "AudioSdp" and their ".ch1" and ".ch2"
// rows of the Upload list and applies them to the receive side: the destination address and port
// of every stream and path go into the IP input rows of the row's channel (AV group), the sender's
// key-exchange endpoints ("a=hkep:" lines) into the HDCP-over-IP receiver, and the stream
// parameters of the first path are kept as a backup. When RTCP reception later finds no valid
// media-info report for a group, UpdateSdpSettings hands the backup to the receive side once: the
// audio switches the ST 2110 audio input to AES67 with the described format, the video becomes the
// decoder's native video settings.
//
// An upload is read only when its path names a regular file inside "/mnt/upload/" once links are
// resolved, and of at most MAX_FILE_SIZE bytes; the row's status says what came of it (1 applied,
// 3 no file, 4 not a usable description, 5 not opened), and a file that was opened is deleted.
//
// Uploads arrive on the framework's thread, the fallback on the RTCP schedule; one mutex keeps an
// apply and a fallback step apart.
class SdpInputController : public ZEL::IManagedEventSink, public QW::CUncopyable
{
public:
    static constexpr uint32_t MAX_FILE_SIZE = 4096;
    static constexpr const char* UPLOAD_FOLDER = "/mnt/upload/";
    static constexpr uint32_t MAX_CHANNEL = 2;

    // One key-exchange endpoint of a description.
    struct HdcpConfig_t
    {
        std::string senderIp;
        std::string senderPort;
    };
    struct SdpVideoParams_t
    {
        uint32_t videoFormat = 0;
        uint32_t chromaFormat = 0;
        uint32_t colorDepth = 0;
        uint32_t colorimetry = 0;
        uint32_t timingStandard = 0;
    };
    struct SdpAudioParams_t
    {
        uint32_t audioMode = 0;
        uint32_t sampleRate = 3;
        uint32_t bitDepth = 3;
        uint32_t packetInterval = 2;
        uint32_t channelNumber = 2;
    };

    explicit SdpInputController(ZEL::CZelServer& server);
    ~SdpInputController() override;

    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;

    // What RTCP reception found after a poll: whether a valid audio report arrives and for which
    // group index (0 or 1), then the same for video.
    void UpdateSdpSettings(bool audioRtcpValid, uint32_t audioGroup, bool videoRtcpValid,
                           uint32_t videoGroup);

    // The key-exchange endpoints of a description: each "a=hkep" line that ends in CR LF gives the
    // port after "hkep:" and the last blank-separated word before the line end (empty when
    // missing).
    static std::list<HdcpConfig_t> ReadHdcpLines(const std::string& text);

    // The backups (tests).
    SdpVideoParams_t GetVideoParams(uint32_t group) const;
    SdpAudioParams_t GetAudioParams(uint32_t group) const;
    std::list<HdcpConfig_t> GetHdcpConfig() const;

private:
    // Reads and parses the file; status is the upload's verdict when the result is false (1 when
    // true).
    bool ParseSdpFile(const std::string& path, Vzm::Sdp& sdp, ZEL::CZelServer::FileStatus_e& status);
    void SetHdcpMessage(const std::string& text);
    bool ApplyVideoInfo(const std::string& path, uint32_t channel, ZEL::CZelServer::FileStatus_e& status);
    bool ApplyAudioInfo(const std::string& path, uint32_t channel, ZEL::CZelServer::FileStatus_e& status);
    void SaveVideoParams(const Vzm::Sdp::VideoInfo_t& info, uint32_t group);
    void SaveAudioParams(const Vzm::Sdp::AudioInfo_t& info, uint32_t group);
    void Write(const std::string& label, const ZEL::COid& inst, const std::string& value);

    log4cpp::Category& m_Log;
    ZEL::CServerDataEngine& m_Engine;
    ZEL::COid m_VideoSdpInst;
    ZEL::COid m_AudioSdpInst;
    ZEL::COid m_VideoSdpCh1Inst;
    ZEL::COid m_VideoSdpCh2Inst;
    ZEL::COid m_AudioSdpCh1Inst;
    ZEL::COid m_AudioSdpCh2Inst;

    // Guards everything below: the upload handling and the fallback.
    mutable QW::CMutex m_Mutex;
    std::list<HdcpConfig_t> m_HdcpConfig;
    std::array<SdpVideoParams_t, 2> m_VideoParams;
    std::array<SdpAudioParams_t, 2> m_AudioParams;
    std::array<std::atomic<uint8_t>, 2> m_VideoSaved{};
    std::array<std::atomic<uint8_t>, 2> m_AudioSaved{};
    Enable_e m_Aes67Enable = ENABLE_OFF;
};
