#include "SdpController.h"

#include <cstdlib>

#include "CFile.h"
#include "CFs.h"
#include "CZelServer.h"
#include "CommonInterface.h"
#include "IpmxCommon.h"
#include "IpmxNetworkAdapter.h"
#include "LogText.h"
#include "ProductConstants.h"
#include "Str.h"

namespace
{
const ZEL::COid UNIT_INST(".0");
const ZEL::COid GROUP_INST(".1");
constexpr const char* ANY_INST = ".%";
constexpr uint32_t AUDIO_CHANNEL_COUNT_ENTRIES = 8;

struct Watched_t
{
    const char* label;
    const char* pattern;
};
// In the order of subscription.
constexpr Watched_t WATCHED[] = {
    {"sdpoutputSdpGenerate", ".0"},          {"networksettingsHostnameNew", ANY_INST},
    {"networksettingsApplyNew", ANY_INST},   {"networkadapterIpAddress", ANY_INST},
    {"ipmxoutputConnector", ANY_INST},       {"ipmxoutputState", ANY_INST},
    {"ipmxoutputDestinationPort", ANY_INST}, {"ipmxoutputDestinationIpAddress", ANY_INST},
    {"videoencodeOutputFormat", ".1"},       {"videoencodeOutputTimingStandard", ".1"},
    {"videoencodeOutputChromaFormat", ".1"}, {"videoencodeOutputColorDepth", ".1"},
    {"hdmiinputVideoColorimetry", ".1"},     {"hdrStatus", ".0"},
    {"hdcpipsenderVideoPort", ".1"},         {"hdcpipsenderAudioPort", ".1"},
};

bool IsFormatLabel(const std::string& label)
{
    return label == "videoencodeOutputFormat" || label == "videoencodeOutputTimingStandard" ||
           label == "videoencodeOutputChromaFormat" || label == "videoencodeOutputColorDepth" ||
           label == "hdmiinputVideoColorimetry" || label == "hdrStatus";
}

uint16_t ParsePort(const std::string& text)
{
    uint16_t port = 0;
    QW::Str::FromStr(text, port);
    return port;
}

// The builder's sampling code of the encoder's chroma format.
uint32_t SamplingOf(uint32_t chroma)
{
    switch (chroma)
    {
        case VIDEO_CHROMA_YCBCR422:
            return Vzm::Sdp::SAMPLING_YCBCR_422;
        case VIDEO_CHROMA_YCBCR444:
            return Vzm::Sdp::SAMPLING_YCBCR_444;
        case VIDEO_CHROMA_RGB:
            return Vzm::Sdp::SAMPLING_RGB;
        default:
            return Vzm::Sdp::SAMPLING_YCBCR_420;
    }
}

// The encoding name of every "a=rtpmap:" line that names "raw" becomes "jxsv"; nothing else of the
// text changes.
std::string RenameRawEncoding(const std::string& text)
{
    std::string result;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        if (line.rfind("a=rtpmap:", 0) == 0)
        {
            const size_t blank = line.find(' ');
            if (blank != std::string::npos && line.compare(blank + 1, 4, "raw/") == 0)
                line.replace(blank + 1, 3, "jxsv");
        }
        result += line;
        start = end;
    }
    return result;
}
}  // namespace

SdpController::SdpController(ZEL::CZelServer& server, QW::CSchedule& schedule)
    : m_Log(log4cpp::Category::getInstance("kvz.sdpcontroller")),
      m_Server(server),
      m_Engine(server.GetDataEngine()),
      m_Schedule(schedule)
{
    m_Log.debug("SdpController begin");
    m_Server.RegZelEventHandler(this);
    m_Engine.CreateGroup("SdpOutput", UNIT_INST, this);
    for (const Watched_t& watched : WATCHED)
    {
        m_Engine.Subscribe(watched.label, this, std::string(watched.pattern));
    }
    fileName = FileNameOf(ReadText("networksettingsHostnameNew", UNIT_INST));
    InitStreamInfo();
    audioChannelCounts.assign(AUDIO_CHANNEL_COUNT_ENTRIES, Vzm::Sdp::AUDIO_CHANNEL_COUNT_2);
    InitSessionInfo();
    Vzm::Sdp sdp = Build();
    UpdateHdcpPort();
    builder = sdp;
    m_Log.debug("sdp content: %s", ZEL::LogText(builder.GetMessage()).c_str());
}

SdpController::~SdpController()
{
    m_Server.UnregZelEventHandler(this);
    m_Engine.UnregisterHandler(this);
    for (const Watched_t& watched : WATCHED)
    {
        m_Engine.Unsubscribe(watched.label, this, std::string(watched.pattern));
    }
}

std::string SdpController::FileNameOf(const std::string& hostName)
{
    if (hostName.empty() || hostName == NONE_HOST_NAME)
        return DEFAULT_FILE_NAME;
    for (const char c : hostName)
    {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-' || c == '_';
        if (!plain)
            return DEFAULT_FILE_NAME;
    }
    return hostName + ".sdp";
}

void SdpController::InitSessionInfo()
{
    sessionInfo = Vzm::Sdp::SessionInfo_t();
    sessionInfo.sessionName = ReadText("networksettingsHostnameNew", UNIT_INST);
    sessionInfo.sessionId = std::to_string(std::rand());
    sessionInfo.sessionVersion = "1";
    sessionInfo.addressType = 0;
    sessionInfo.originAddress = config.video.paths[0].adapterAddress.GetIp(false);
    sessionInfo.originUser = "username";
    sessionInfo.startTime = "0";
    sessionInfo.stopTime = "0";
    sessionInfo.bandwidth = -1;
}

// ---- Path records ---------------------------------------------------------------------------

void SdpController::InitStreamInfo()
{
    const ZEL::CRet tables = m_Engine.ReadTables(DB_AUTH_USER, ZEL::CParam("IpmxOutput"), UNIT_INST);
    const ZEL::CParam& rows = tables.Val()["IpmxOutput"];
    for (size_t i = 0; i < rows.Length(); ++i)
    {
        const ZEL::COid row(rows.GetKey(i));
        if (row.GetDigitL(0) != 1)
            continue;
        const size_t slot = row.GetDigitL(1) == 1 ? 0 : 1;
        const uint64_t type = row.GetDigitL(2);
        if (type == 1)
        {
            GetPathConfig(config.video.paths[slot], row);
        }
        else if (type == 2)
        {
            StreamConfig_t audio;
            GetPathConfig(audio.paths[slot], row);
            config.audio.push_back(audio);
            audioRows.push_back(row);
        }
    }
}

void SdpController::GetPathConfig(PathConfig_t& path, const ZEL::COid& row)
{
    path.destinationAddress = QW::CIpAddress(ReadText("ipmxoutputDestinationIpAddress", row));
    path.destinationPort = uint16_t(ReadNumber("ipmxoutputDestinationPort", row));
    // A path is described only while it sends.
    path.enable = ReadNumber("ipmxoutputState", row) == ENABLE_ON;
    path.connector = NetworkConnector_e(int32_t(ReadNumber("ipmxoutputConnector", row)));
    SetSourceIp(path, GetNetworkConnectNicOid(path.connector));
}

ZEL::COid SdpController::GetNetworkConnectNicOid(NetworkConnector_e connector) const
{
    return IpmxNetworkAdapter::GetNicOid(m_Engine, connector);
}

void SdpController::SetSourceIp(PathConfig_t& path, const ZEL::COid& adapter)
{
    path.adapterMac = QW::CMacAddress(ReadText("networkadapterMacAddress", adapter));
    path.adapterAddress = QW::CIpAddress(ReadText("networkadapterIpAddress", adapter));
    path.hkepAddress = path.adapterAddress;
}

void SdpController::HandleAdapter(const ZEL::COid& adapter)
{
    m_Log.debug("%s inst %s ", "HandleAdapter", adapter.OidStr().c_str());
    const auto refresh = [&](PathConfig_t& path)
    {
        if (GetNetworkConnectNicOid(path.connector) == adapter)
            SetSourceIp(path, adapter);
    };
    for (PathConfig_t& path : config.video.paths)
        refresh(path);
    for (StreamConfig_t& audio : config.audio)
    {
        for (PathConfig_t& path : audio.paths)
            refresh(path);
    }
}

void SdpController::HandleIpmxOutput(const ZEL::COid& row, const std::string& value, SdpIpmxSetType_e type)
{
    m_Log.debug("%s  inst %s newVal %s valuetype %d", "HandleIpmxOutput", row.OidStr().c_str(),
                ZEL::LogText(value).c_str(), int(type));
    const size_t slot = row.GetDigitL(1) == 1 ? 0 : 1;
    PathConfig_t* path = nullptr;
    if (row.GetDigitL(2) == 1)
    {
        path = &config.video.paths[slot];
    }
    else if (row.GetDigitL(2) == 2)
    {
        // Only the record built from this row: an unfilled slot never changes.
        for (size_t i = 0; i < audioRows.size() && path == nullptr; ++i)
        {
            if (audioRows[i] == row)
                path = &config.audio[i].paths[slot];
        }
    }
    if (path == nullptr)
        return;
    uint16_t number = 0;
    switch (type)
    {
        case SDP_IPMX_SET_DESTINATION_ADDRESS:
            path->destinationAddress = QW::CIpAddress(value);
            break;
        case SDP_IPMX_SET_DESTINATION_PORT:
            QW::Str::FromStr(value, number);
            path->destinationPort = number;
            break;
        case SDP_IPMX_SET_STATE:
            QW::Str::FromStr(value, number);
            path->enable = number == ENABLE_ON;
            break;
        case SDP_IPMX_SET_CONNECTOR:
        {
            int32_t connector = 0;
            QW::Str::FromStr(value, connector);
            path->connector = NetworkConnector_e(connector);
            SetSourceIp(*path, GetNetworkConnectNicOid(path->connector));
            break;
        }
    }
}

void SdpController::UpdateHdcpPort()
{
    config.video.paths[0].hkepPort = uint16_t(ReadNumber("hdcpipsenderVideoPort", GROUP_INST));
    if (!config.audio.empty())
        config.audio.front().paths[0].hkepPort = uint16_t(ReadNumber("hdcpipsenderAudioPort", GROUP_INST));
}

// ---- Descriptions ---------------------------------------------------------------------------

uint32_t SdpController::GetTranslatedColorimetry(Colorimetry_e colorimetry)
{
    switch (colorimetry)
    {
        case COLORIMETRY_SMPTE170M:
            return Vzm::Sdp::COLORIMETRY_BT601;
        case COLORIMETRY_BT709:
            return Vzm::Sdp::COLORIMETRY_BT709;
        case COLORIMETRY_BT2020_CYCC:
        case COLORIMETRY_BT2020:
            return Vzm::Sdp::COLORIMETRY_BT2020;
        default:
            return Vzm::Sdp::COLORIMETRY_UNSPECIFIED;
    }
}

Vzm::Sdp SdpController::Build()
{
    Vzm::Sdp sdp(sessionInfo);
    sdp.SetRedundancy(false);
    SetVideoInfo(sdp, config.video.paths[0], 0);
    SetVideoInfo(sdp, config.video.paths[1], 1);
    sdp.SetRedundancy(false);
    ConfigureAudioPaths(sdp);
    return sdp;
}

void SdpController::SetVideoInfo(Vzm::Sdp& sdp, const PathConfig_t& path, uint32_t pathIndex)
{
    const DisplayType_e format = DisplayType_e(ReadNumber("videoencodeOutputFormat", GROUP_INST));
    const VideoTimingStandard_e standard =
        VideoTimingStandard_e(ReadNumber("videoencodeOutputTimingStandard", GROUP_INST));
    const uint32_t chroma = ReadNumber("videoencodeOutputChromaFormat", GROUP_INST);
    const VideoColorDepth_e depth = VideoColorDepth_e(ReadNumber("videoencodeOutputColorDepth", GROUP_INST));
    const Colorimetry_e colorimetry = Colorimetry_e(ReadNumber("hdmiinputVideoColorimetry", GROUP_INST));
    const uint32_t hdr = ReadNumber("hdrStatus", UNIT_INST);

    const IpmxCommon::VideoInfo_t video = IpmxCommon::GetTranslateVideoInfo(format);
    const IpmxCommon::VideoTimingInfo_t timing = IpmxCommon::GetVideoTimingInfo(format, standard);
    unsigned numerator = 0;
    unsigned denominator = 0;
    IpmxCommon::GetTranslateFrameRateRatio(video.frameRate, numerator, denominator);
    Vzm::PictureInfo_t picture;
    picture.width = video.width;
    picture.height = video.height;
    picture.frameRateNum = numerator;
    picture.frameRateDen = denominator;
    picture.scanType = video.scanType == VIDEO_SCAN_TYPE_PROGRESSIVE
                           ? Vzm::PictureInfo_t::SCAN_TYPE_PROGRESSIVE
                           : Vzm::PictureInfo_t::SCAN_TYPE_INTERLACED;
    const uint64_t pixels = uint32_t(uint64_t(timing.vTotal) * timing.hTotal);

    Vzm::Sdp::VideoInfo_t info;
    info.port = std::to_string(path.destinationPort);
    info.payloadType = "112";
    info.destinationAddress = path.destinationAddress.GetIp(false);
    info.ttl = "32";
    info.sourceAddress = path.adapterAddress.GetIp(false);
    info.sampling = SamplingOf(chroma);
    info.depth = std::to_string(IpmxCommon::GetTranslateColorDepth(depth));
    info.width = std::to_string(video.width);
    info.height = std::to_string(video.height);
    info.exactFrameRate = Vzm::Sdp::TranslateFrameRate(picture);
    info.colorimetry = GetTranslatedColorimetry(colorimetry);
    info.hdr = hdr == 1 ? 1 : 0;
    info.range = 0;
    info.refClockKind = Vzm::Sdp::REF_CLOCK_LOCAL_MAC;
    info.refClock = path.adapterMac.ToString(true);
    info.interlace = Vzm::Sdp::GetInterlace(picture);
    info.segmented = Vzm::Sdp::GetSegmented(picture);
    info.pathIndex = pathIndex;
    info.mediaLabel = "IPMX";
    info.pixelClock = std::to_string(denominator == 0 ? 0 : pixels * numerator / denominator);
    info.vTotal = std::to_string(timing.vTotal);
    info.hTotal = std::to_string(timing.hTotal);
    info.attributeCodes = {0, 1, 2, 3, 4};
    info.packetMode = 0;
    sdp.AddVideoInfo(info);
}

void SdpController::ConfigureAudioPaths(Vzm::Sdp& sdp)
{
    for (size_t j = 0; j < config.audio.size(); ++j)
    {
        const StreamConfig_t& audio = config.audio[j];
        for (uint32_t slot = 0; slot < 2; ++slot)
        {
            const PathConfig_t& path = audio.paths[slot];
            if (!path.enable)
                continue;
            Vzm::Sdp::AudioInfo_t info;
            info.port = std::to_string(path.destinationPort);
            info.payloadType = "97";
            info.destinationAddress = path.destinationAddress.GetIp(false);
            info.ttl = "32";
            info.sourceAddress = path.adapterAddress.GetIp(false);
            info.bitDepth = Vzm::Sdp::AUDIO_BIT_DEPTH_24;
            info.sampleRate = Vzm::Sdp::AUDIO_SAMPLE_RATE_48000;
            info.channelCount =
                j < audioChannelCounts.size() ? audioChannelCounts[j] : Vzm::Sdp::AUDIO_CHANNEL_COUNT_2;
            info.channelOrder = {Vzm::Sdp::AUDIO_CHANNEL_GROUP_ST};
            info.mediaClockOffset = "0";
            info.packetTime = Vzm::Sdp::AUDIO_PACKET_TIME_125US;
            info.refClockKind = Vzm::Sdp::REF_CLOCK_LOCAL_MAC;
            info.refClock = path.adapterMac.ToString(true);
            info.pathIndex = slot;
            if (slot == 0 || !audio.paths[0].enable)
                info.attributeCodes = {1, 2, 5, 3, 4, 0};
            sdp.AddAudioInfo(info);
        }
    }
}

void SdpController::Rebuild()
{
    if (!changed.exchange(false))
        return;
    builder = Build();
}

void SdpController::HandleZelEvent(ZelEvent_e event)
{
    if (event == ZEL_EVENT_END_OF_TXN)
        Rebuild();
}

void SdpController::HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                                const std::string& newValue, const ZEL::CParam&)
{
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s inst %s oldVal %s newVal %s", "HandleEvent", label.c_str(),
                    inst.OidStr().c_str(), ZEL::LogText(oldValue).c_str(), ZEL::LogText(newValue).c_str());
    if (label == "sdpoutputSdpGenerate")
    {
        // A request whose files cannot be created ends with "2".
        if (GenerateFile())
            m_Engine.UpdateVar("sdpoutputSdpGenerateStatus", UNIT_INST, "1");
    }
    else if (label == "networksettingsHostnameNew")
    {
        fileName = FileNameOf(ReadText("networksettingsHostnameNew", UNIT_INST));
    }
    else if (label == "networksettingsApplyNew")
    {
        if (newValue == "0")
        {
            HandleAdapter(inst);
            changed = true;
        }
    }
    else if (label == "networkadapterIpAddress")
    {
        if (newValue != "0.0.0.0")
        {
            HandleAdapter(inst);
            changed = true;
        }
    }
    else if (label == "ipmxoutputConnector" || label == "ipmxoutputState" ||
             label == "ipmxoutputDestinationPort" || label == "ipmxoutputDestinationIpAddress")
    {
        if (inst.GetDigitL(0) == 1)
        {
            const SdpIpmxSetType_e type = label == "ipmxoutputConnector" ? SDP_IPMX_SET_CONNECTOR
                                          : label == "ipmxoutputState"   ? SDP_IPMX_SET_STATE
                                          : label == "ipmxoutputDestinationPort"
                                              ? SDP_IPMX_SET_DESTINATION_PORT
                                              : SDP_IPMX_SET_DESTINATION_ADDRESS;
            HandleIpmxOutput(inst, newValue, type);
            changed = true;
        }
    }
    else if (IsFormatLabel(label))
    {
        changed = true;
    }
    else if (label == "hdcpipsenderVideoPort")
    {
        config.video.paths[0].hkepPort = ParsePort(newValue);
        changed = true;
    }
    else if (label == "hdcpipsenderAudioPort")
    {
        if (!config.audio.empty())
            config.audio.front().paths[0].hkepPort = ParsePort(newValue);
        changed = true;
    }
    Rebuild();
}

// ---- Files ----------------------------------------------------------------------------------

std::string SdpController::InsertField(const std::string& text, const std::string& key,
                                       const std::string& line)
{
    if (text.empty() || key.empty())
        return text;
    std::vector<size_t> positions;
    for (size_t pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos + 1))
        positions.push_back(pos);
    std::string result = text;
    size_t shift = 0;
    for (const size_t pos : positions)
    {
        result.insert(pos + shift, line);
        shift += line.size();
    }
    return result;
}

std::string SdpController::buildHdcpMessage(const PathConfig_t& path)
{
    return "a=hkep:" + std::to_string(path.hkepPort) + " " + "IN" + " " + "IP4" + " " +
           path.hkepAddress.GetIp(false) + "\r\n";
}

bool SdpController::GenerateFile()
{
    const std::string videoName = std::string(SDP_FOLDER) + "video_" + fileName;
    const std::string audioName = std::string(SDP_FOLDER) + "audio_" + fileName;
    const std::string names[4] = {videoName, audioName, videoName + ".txt", audioName + ".txt"};
    for (const std::string& name : names)
        QW::CFs::DelFile(name);
    QW::CFile files[4];
    bool valid = true;
    for (size_t i = 0; i < 4; ++i)
    {
        files[i].Open(names[i], 4, 1, false);
        valid = valid && files[i].IsValid();
    }
    if (!valid)
    {
        m_Engine.UpdateVar("sdpoutputSdpGenerateStatus", UNIT_INST, "2");
        m_Log.error("Generate SDP Files failed");
        return false;
    }

    std::string video = builder.GetVideoMessage();
    const uint32_t bitrate = ReadNumber("videoencodeOutBitrateStatus", GROUP_INST);
    video = InsertField(video, "a=source-filter:", "b=AS:" + std::to_string(bitrate / 1000) + "\r\n");
    video = InsertField(video, "a=fmtp:", buildHdcpMessage(config.video.paths[0]));
    video = RenameRawEncoding(video);
    video = CommonInterface::ReplaceString(video, "SSN=ST2110-20:2017;", "SSN=ST2110-22:2022;");
    const QW::CSlice<unsigned char> videoBytes(reinterpret_cast<unsigned char*>(video.data()), video.size());
    files[0].Write(videoBytes);
    files[0].Flush();
    files[2].Write(videoBytes);
    files[2].Flush();

    std::string audio = builder.GetAudioMessage();
    // Without an audio record there is no audio key exchange to announce.
    if (!config.audio.empty())
        audio = InsertField(audio, "a=fmtp:", buildHdcpMessage(config.audio.front().paths[0]));
    const QW::CSlice<unsigned char> audioBytes(reinterpret_cast<unsigned char*>(audio.data()), audio.size());
    files[1].Write(audioBytes);
    files[1].Flush();
    files[3].Write(audioBytes);
    files[3].Flush();

    m_Engine.UpdateVar("sdpoutputVideoSdpUrl", UNIT_INST, std::string(SDP_URL_PREFIX) + "video_" + fileName);
    m_Engine.UpdateVar("sdpoutputAudioSdpUrl", UNIT_INST, std::string(SDP_URL_PREFIX) + "audio_" + fileName);
    for (QW::CFile& file : files)
        file.Close();
    return true;
}

std::string SdpController::ReadText(const std::string& label, const ZEL::COid& inst) const
{
    return m_Engine.GetVar(DB_AUTH_USER, label, inst).Val().ToString("");
}

uint32_t SdpController::ReadNumber(const std::string& label, const ZEL::COid& inst) const
{
    uint32_t value = 0;
    QW::Str::FromStr(ReadText(label, inst), value);
    return value;
}
