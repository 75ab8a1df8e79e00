#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <log4cpp/Category.hh>

#include "CIpAddress.h"
#include "CMacAddress.h"
#include "COid.h"
#include "CUncopyable.h"
#include "FormatTypes.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "Sdp.h"

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// Describes the unit's own IP streams of AV group 1 (the JPEG XS video and the PCM audio, each on
// path 1 and path 2) in SDP. It keeps a builder always filled with the current state of the
// streams, rebuilt whenever a watched variable changes; each change of sdpoutputSdpGenerate
// writes the video and the audio description into "/rfs/active/sdp/" (each with a ".txt" copy)
// and publishes the addresses under which the API serves them ("/sdp/..."). The published status
// is "1" for a request whose files were written and "2" for one whose files cannot be created.
//
// Its work runs in the framework's change and end-of-transaction callbacks, which the framework
// delivers one at a time; it owns no thread and no lock.
class SdpController : public ZEL::IManagedEventSink, public ZEL::IZelHandler, public QW::CUncopyable
{
public:
    static constexpr const char* NONE_HOST_NAME = "(none)";
    static constexpr const char* DEFAULT_FILE_NAME = "korvalen.sdp";
    static constexpr const char* SDP_FOLDER = "/rfs/active/sdp/";
    static constexpr const char* SDP_URL_PREFIX = "/sdp/";

    // One transmit path as the descriptions show it.
    struct PathConfig_t
    {
        bool enable = false;  // the path is described (audio only; video paths always are)
        QW::CIpAddress destinationAddress;
        uint16_t destinationPort = 0;
        NetworkConnector_e connector = NetworkConnector_e(0);
        QW::CIpAddress adapterAddress;  // the stream's source address
        QW::CMacAddress adapterMac;     // the descriptions' reference clock
        QW::CIpAddress hkepAddress;     // always a copy of adapterAddress
        uint16_t hkepPort = 0;          // TCP port of the HDCP key exchange of the path
    };
    // paths[0] is path 1, paths[1] path 2 (ST 2022-7).
    struct StreamConfig_t
    {
        std::array<PathConfig_t, 2> paths;
    };
    struct Config_t
    {
        StreamConfig_t video;
        // One record per audio row of AV group 1 of "IpmxOutput", in table order, with only the
        // slot of its row's path filled.
        std::vector<StreamConfig_t> audio;
    };
    enum SdpIpmxSetType_e : uint32_t
    {
        SDP_IPMX_SET_DESTINATION_ADDRESS = 0,
        SDP_IPMX_SET_DESTINATION_PORT = 1,
        SDP_IPMX_SET_STATE = 2,
        SDP_IPMX_SET_CONNECTOR = 3,
    };

    SdpController(ZEL::CZelServer& server, QW::CSchedule& schedule);
    ~SdpController() override;

    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;
    void HandleZelEvent(ZelEvent_e event) override;

    // The builder's colorimetry code of an HDMI input colorimetry.
    static uint32_t GetTranslatedColorimetry(Colorimetry_e colorimetry);
    // A copy of text with line inserted right before every occurrence of key.
    static std::string InsertField(const std::string& text, const std::string& key, const std::string& line);
    // "video_" + name and "audio_" + name are the files of a host name; a name that is empty,
    // unset or not a plain file name (letters, digits, ".", "-", "_") gives DEFAULT_FILE_NAME.
    static std::string FileNameOf(const std::string& hostName);

    // What the controller holds now (tests).
    const Config_t& GetConfig() const { return config; }
    const Vzm::Sdp& GetBuilder() const { return builder; }
    const std::string& GetFileName() const { return fileName; }

private:
    void InitStreamInfo();
    void GetPathConfig(PathConfig_t& path, const ZEL::COid& row);
    ZEL::COid GetNetworkConnectNicOid(NetworkConnector_e connector) const;
    void SetSourceIp(PathConfig_t& path, const ZEL::COid& adapter);
    void HandleAdapter(const ZEL::COid& adapter);
    void HandleIpmxOutput(const ZEL::COid& row, const std::string& value, SdpIpmxSetType_e type);
    void UpdateHdcpPort();
    void InitSessionInfo();
    // A new builder of the current state.
    Vzm::Sdp Build();
    void SetVideoInfo(Vzm::Sdp& sdp, const PathConfig_t& path, uint32_t pathIndex);
    void ConfigureAudioPaths(Vzm::Sdp& sdp);
    void Rebuild();
    bool GenerateFile();
    static std::string buildHdcpMessage(const PathConfig_t& path);

    std::string ReadText(const std::string& label, const ZEL::COid& inst) const;
    uint32_t ReadNumber(const std::string& label, const ZEL::COid& inst) const;

    log4cpp::Category& m_Log;
    ZEL::CZelServer& m_Server;
    ZEL::CServerDataEngine& m_Engine;
    [[maybe_unused]] QW::CSchedule& m_Schedule;

    std::string fileName;
    Vzm::Sdp builder;
    Vzm::Sdp::SessionInfo_t sessionInfo;
    Config_t config;
    // The "IpmxOutput" row each audio record was built from.
    std::vector<ZEL::COid> audioRows;
    std::vector<Vzm::Sdp::AudioChannelCount_e> audioChannelCounts;
    std::atomic<bool> changed{false};
};
