/*
 * Applies uploaded SDP files to the unit's IP input settings. Setting uploadProcessFile to "1" on
 * an upload row makes HandleEvent read the file, write stream addresses, ports and HDCP endpoints
 * at once, and then publish uploadFileStatus. The video or audio format found in the file is only
 * stored per group and marked as saved. A later UpdateSdpSettings call writes that stored format
 * when its caller reports no valid RTCP for the medium, and uses the mark up in doing so. Uploads,
 * that call and the getters share the stored records under m_Mutex.
 */
#include "SdpInputController.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "CFile.h"
#include "CFs.h"
#include "IpmxCommon.h"
#include "LogText.h"
#include "Path.h"
#include "ProductConstants.h"
#include "Str.h"

namespace
{
// UNIT_INST is the instance under which the upload rows are inserted. GROUP_INST is the one audio,
// decoder and HDCP instance written here, so files for channel 1 and channel 2 end up in the same
// variables there; only the "ipmxinput" rows differ by channel.
const ZEL::COid UNIT_INST(".0");
const ZEL::COid GROUP_INST(".1");
constexpr const char* UPLOAD_LIST = "Upload";
constexpr const char* UPLOAD_PROCESS_FILE = "uploadProcessFile";

// The number a text reads as, 0 when it does not begin with one.
uint32_t Number(const std::string& text)
{
    uint32_t value = 0;
    QW::Str::FromStr(text, value);
    return value;
}

// The board path's real location, "" when it cannot be resolved.
std::string RealPath(const std::string& boardPath)
{
    // realpath stores at most PATH_MAX bytes with the terminator, so this buffer is large enough.
    // It fails when a component of the path does not exist, which is what yields the empty result.
    char real[PATH_MAX];
    return ::realpath(QW::Path::Resolve(boardPath).c_str(), real) != nullptr ? std::string(real)
                                                                             : std::string();
}

// The instance of an IP input row: channel (AV group), path, media type (1 video, 2 audio), 1.
ZEL::COid InputRow(uint32_t channel, uint32_t path, uint32_t media)
{
    // For example, channel 2, path 1, media 2 addresses the audio row 2.1.2.1. Paths count from 1
    // here, while the SDP parser's pathIndex counts from 0, so callers add 1.
    return ZEL::COid(std::vector<ZEL::COid::Component_t>{channel, path, media, 1});
}
}  // namespace

// Registers six upload rows, a general, a ch1 and a ch2 row for video and the same for audio, and
// listens for process requests on them. The destructor must unsubscribe the same six, because the
// engine is given a pointer to this object.
SdpInputController::SdpInputController(ZEL::CZelServer& server)
    : m_Log(log4cpp::Category::getInstance("kvz.sdpinputcontroller")),
      m_Engine(server.GetDataEngine()),
      m_VideoSdpInst(ZEL::COid::Str2Oid("VideoSdp", false)),
      m_AudioSdpInst(ZEL::COid::Str2Oid("AudioSdp", false)),
      m_VideoSdpCh1Inst(ZEL::COid::Str2Oid("VideoSdp.ch1", false)),
      m_VideoSdpCh2Inst(ZEL::COid::Str2Oid("VideoSdp.ch2", false)),
      m_AudioSdpCh1Inst(ZEL::COid::Str2Oid("AudioSdp.ch1", false)),
      m_AudioSdpCh2Inst(ZEL::COid::Str2Oid("AudioSdp.ch2", false))
{
    for (const ZEL::COid* row : {&m_VideoSdpInst, &m_AudioSdpInst, &m_VideoSdpCh1Inst, &m_VideoSdpCh2Inst,
                                 &m_AudioSdpCh1Inst, &m_AudioSdpCh2Inst})
    {
        m_Engine.InsertRow(UPLOAD_LIST, UNIT_INST, *row, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    }
    for (const ZEL::COid* row : {&m_VideoSdpInst, &m_AudioSdpInst, &m_VideoSdpCh1Inst, &m_VideoSdpCh2Inst,
                                 &m_AudioSdpCh1Inst, &m_AudioSdpCh2Inst})
    {
        m_Engine.Subscribe(UPLOAD_PROCESS_FILE, this, *row);
    }
    // Nothing has been taken from a file yet, so the AES67 override starts switched off;
    // UpdateSdpSettings turns it on once it applies stored audio parameters.
    m_Engine.UpdateVar("st2110inputaudioAes67Enable", GROUP_INST, QW::Str::ToStr(ENABLE_OFF));
}

// Ends the subscriptions only; the rows inserted by the constructor stay in the upload table.
SdpInputController::~SdpInputController()
{
    for (const ZEL::COid* row : {&m_VideoSdpInst, &m_AudioSdpInst, &m_VideoSdpCh1Inst, &m_VideoSdpCh2Inst,
                                 &m_AudioSdpCh1Inst, &m_AudioSdpCh2Inst})
    {
        m_Engine.Unsubscribe(UPLOAD_PROCESS_FILE, this, *row);
    }
}

// Runs one upload from request to status. The path comes from the row that was triggered, and that
// row also decides medium and channel, so the file content has no say in which channel is
// configured.
void SdpInputController::HandleEvent(const std::string& label, const ZEL::COid& inst,
                                     const std::string& oldValue, const std::string& newValue,
                                     const ZEL::CParam&)
{
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s, inst %s, oldVal %s, newVal %s", "HandleEvent", label.c_str(),
                    inst.OidStr().c_str(), ZEL::LogText(oldValue).c_str(), ZEL::LogText(newValue).c_str());
    // Only the change to "1" is a request; a variable set back to another value passes through
    // without effect.
    if (label != UPLOAD_PROCESS_FILE || newValue != "1")
        return;
    const std::string path = m_Engine.GetVar(DB_AUTH_USER, "uploadFilePath", inst).Val().ToString("");
    // The ".ch1" and ".ch2" rows fall under their kind: their names extend "VideoSdp" and
    // "AudioSdp".
    const bool video = inst.StartsWith(m_VideoSdpInst);
    if (!video && !inst.StartsWith(m_AudioSdpInst))
        return;

    // Held until the status is published, so UpdateSdpSettings and the getters, which take the
    // same mutex, cannot see a half-filled record or the endpoint list of a file still being
    // processed.
    QW::CMutex::Guard guard(m_Mutex);
    // The general row and the ch1 row both mean channel 1; only the ch2 row of the medium selects
    // channel 2.
    uint32_t channel = 1;
    if (inst == (video ? m_VideoSdpCh2Inst : m_AudioSdpCh2Inst))
        channel = 2;
    ZEL::CZelServer::FileStatus_e status = ZEL::CZelServer::FILE_STATUS_ACCEPTED;
    if (video)
        ApplyVideoInfo(path, channel, status);
    else
        ApplyAudioInfo(path, channel, status);
    // A file that was read is gone afterwards; one that was not opened (missing, not a regular
    // file in the upload folder) is left where it is.
    if (status == ZEL::CZelServer::FILE_STATUS_ACCEPTED || status == ZEL::CZelServer::FILE_STATUS_INVALID)
        QW::CFs::DelFile(path);
    // Published last: whoever sees the accepted status finds the addresses already written and the
    // uploaded file already handled.
    m_Engine.UpdateVar("uploadFileStatus", inst, QW::Str::ToStr(status));
}

// Loads the file into sdp and refreshes m_HdcpConfig from the same text. On failure status tells
// the cases apart: not found for an empty path or missing entry, unreadable for one refused before
// reading, invalid for a failed read or an oversized file. HandleEvent relies on this, since it
// deletes the file for invalid but not for the other two. The caller must hold m_Mutex.
bool SdpInputController::ParseSdpFile(const std::string& path, Vzm::Sdp& sdp,
                                      ZEL::CZelServer::FileStatus_e& status)
{
    if (path.empty())
    {
        m_Log.error("File path is empty");
        status = ZEL::CZelServer::FILE_STATUS_NOT_FOUND;
        return false;
    }
    // lstat looks at the entry itself and does not follow a final link. A link whose target is
    // missing therefore passes this test and is reported as unreadable further down, not as not
    // found.
    struct stat entry;
    if (::lstat(QW::Path::Resolve(path).c_str(), &entry) != 0)
    {
        m_Log.error("File %s is not valid", ZEL::LogText(path).c_str());
        status = ZEL::CZelServer::FILE_STATUS_NOT_FOUND;
        return false;
    }
    // Only a regular file that lies inside the upload folder once every link is followed.
    const std::string real = RealPath(path);
    // Both sides are resolved before they are compared, so links or ".." in either path cannot
    // make the prefix test compare different spellings of one place.
    const std::string folder = RealPath(UPLOAD_FOLDER);
    struct stat target;
    QW::CFile file;
    // The order matters. The slash is part of the prefix, so for a folder "/a/up" the file
    // "/a/up2/x" does not match. The file type is tested before opening, because opening a FIFO
    // could block. After opening, entry is refilled from the descriptor, and inode and device must
    // equal those of the checked target; a path that was replaced in between is refused.
    if (real.empty() || folder.empty() || real.compare(0, folder.size() + 1, folder + "/") != 0 ||
        ::stat(real.c_str(), &target) != 0 || !S_ISREG(target.st_mode) || !file.Open(path, 0, 1, false) ||
        ::fstat(file.GetFd(), &entry) != 0 || entry.st_ino != target.st_ino || entry.st_dev != target.st_dev)
    {
        m_Log.error("File %s is not valid", ZEL::LogText(path).c_str());
        status = ZEL::CZelServer::FILE_STATUS_UNREADABLE;
        return false;
    }
    // One byte more than the limit, so that a single read shows whether the file is too long: a
    // file of exactly MAX_FILE_SIZE bytes fills all but the last byte and passes, a longer one can
    // fill the buffer and is rejected.
    std::string text(MAX_FILE_SIZE + 1, '\0');
    const int64_t read = file.Read(text.data(), text.size());
    if (read < 0)
    {
        m_Log.error("File %s is not valid", ZEL::LogText(path).c_str());
        status = ZEL::CZelServer::FILE_STATUS_INVALID;
        return false;
    }
    if (read > int64_t(MAX_FILE_SIZE))
    {
        // The larger of the two numbers is logged, so the message shows a size above the limit
        // even if the reported file size is smaller than what was read.
        m_Log.error("File size %ld is more than %ld",
                    long(std::max<uint64_t>(file.GetSize(), uint64_t(read))), long(MAX_FILE_SIZE));
        status = ZEL::CZelServer::FILE_STATUS_INVALID;
        return false;
    }
    text.resize(size_t(read));
    // The text is evaluated twice: sdp delivers the media descriptions, while the key exchange
    // lines are picked out separately by SetHdcpMessage. The latter happens before the callers
    // check for media, so the endpoint list also changes for a file they then reject as having
    // none.
    sdp.SetMessage(text);
    SetHdcpMessage(text);
    status = ZEL::CZelServer::FILE_STATUS_ACCEPTED;
    return true;
}

// Collects one endpoint per "a=hkep" line in text order. A line without a readable port or last
// word still gives an entry, with that field left empty. Uses no shared state.
std::list<SdpInputController::HdcpConfig_t> SdpInputController::ReadHdcpLines(const std::string& text)
{
    std::list<HdcpConfig_t> endpoints;
    size_t from = 0;
    while (true)
    {
        const size_t start = text.find("a=hkep", from);
        if (start == std::string::npos)
            break;
        const size_t end = text.find_first_of("\r\n", start);
        // Only lines ended by CR LF count. A line ended by a bare LF or CR, or by the end of the
        // text, is passed over, and the search resumes one character after its start so that it
        // moves on and can still find later lines.
        if (end == std::string::npos || text[end] != '\r' || end + 1 >= text.size() || text[end + 1] != '\n')
        {
            from = start + 1;
            continue;
        }
        // Skips the line together with its CR LF, so a second "a=hkep" within the same line gives
        // no further entry.
        from = end + 2;
        const std::string line = text.substr(start, end - start);

        HdcpConfig_t endpoint;
        // Takes the first "hkep:" directly followed by a digit. In "a=hkep:5010 IN IP4 X" it is
        // found at 2, the digits run from 7 up to 11, and substr(7, 4) gives "5010".
        for (size_t at = line.find("hkep:"); at != std::string::npos; at = line.find("hkep:", at + 1))
        {
            size_t digits = at + 5;
            while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9')
                ++digits;
            if (digits > at + 5)
            {
                endpoint.senderPort = line.substr(at + 5, digits - at - 5);
                break;
            }
        }
        // The address is whatever follows the last blank, "X" in the example above. A line that
        // ends in a blank leaves it empty.
        const size_t blank = line.find_last_of(" \t\v\f");
        if (blank != std::string::npos && blank + 1 < line.size())
            endpoint.senderIp = line.substr(blank + 1);
        endpoints.push_back(endpoint);
    }
    return endpoints;
}

// Replaces the whole list instead of adding to it, so a file without such lines empties it, and an
// audio file displaces the endpoints of an earlier video file. The caller holds m_Mutex.
void SdpInputController::SetHdcpMessage(const std::string& text)
{
    m_HdcpConfig = ReadHdcpLines(text);
    for (const HdcpConfig_t& endpoint : m_HdcpConfig)
    {
        m_Log.debug("%s Sdp sender port = %s", "SetHdcpMessage", ZEL::LogText(endpoint.senderPort).c_str());
        m_Log.debug("%s Sdp sender ip = %s", "SetHdcpMessage", ZEL::LogText(endpoint.senderIp).c_str());
    }
}

// Writes the destinations of both paths immediately but keeps the format for UpdateSdpSettings. On
// false, status holds the reason and no input row has been written.
bool SdpInputController::ApplyVideoInfo(const std::string& path, uint32_t channel,
                                        ZEL::CZelServer::FileStatus_e& status)
{
    Vzm::Sdp sdp;
    if (!ParseSdpFile(path, sdp, status))
    {
        m_Log.error("Parse video sdp failed");
        return false;
    }
    const std::list<Vzm::Sdp::VideoInfo_t> videos = sdp.GetVideoInfo();
    if (videos.empty())
    {
        m_Log.error("No video info in sdp");
        status = ZEL::CZelServer::FILE_STATUS_INVALID;
        return false;
    }
    for (const Vzm::Sdp::VideoInfo_t& info : videos)
    {
        // There are input rows for two paths only; descriptions with a higher index are ignored
        // without failing the upload.
        if (info.pathIndex > 1)
            continue;
        const ZEL::COid row = InputRow(channel, info.pathIndex + 1, 1);
        Write("ipmxinputIpAddress", row, info.destinationAddress);
        Write("ipmxinputPort", row, info.port);
        // A group has a single format record, and path 1 (index 0) fills it. The second path
        // contributes just its address and port.
        if (info.pathIndex != 0)
            continue;
        if (channel == 1 || channel == 2)
            SaveVideoParams(info, channel - 1);
        else
            m_Log.warn("%s() Invalid channel %u, max supported is %u", "ApplyVideoInfo", channel,
                       MAX_CHANNEL);
    }
    // The endpoints go to the same two variables in turn, so with several lines the last one
    // stays. With none, the previous values are kept.
    for (const HdcpConfig_t& endpoint : m_HdcpConfig)
    {
        Write("hdcpipreceiverVideoServerIpAddress", GROUP_INST, endpoint.senderIp);
        Write("hdcpipreceiverVideoPort", GROUP_INST, endpoint.senderPort);
    }
    status = ZEL::CZelServer::FILE_STATUS_ACCEPTED;
    return true;
}

// Audio counterpart of ApplyVideoInfo, with media type 2 rows and the audio HDCP variables. Here
// an unsupported channel rejects the file before any row is written.
bool SdpInputController::ApplyAudioInfo(const std::string& path, uint32_t channel,
                                        ZEL::CZelServer::FileStatus_e& status)
{
    Vzm::Sdp sdp;
    if (!ParseSdpFile(path, sdp, status))
    {
        m_Log.error("Parse audio sdp failed");
        return false;
    }
    const std::list<Vzm::Sdp::AudioInfo_t> audios = sdp.GetAudioInfo();
    if (audios.empty())
    {
        m_Log.error("No audio info in sdp");
        status = ZEL::CZelServer::FILE_STATUS_INVALID;
        return false;
    }
    if (channel != 1 && channel != 2)
    {
        m_Log.error("%s() Invalid channel %u, max supported is %u", "ApplyAudioInfo", channel, MAX_CHANNEL);
        status = ZEL::CZelServer::FILE_STATUS_INVALID;
        return false;
    }
    for (const Vzm::Sdp::AudioInfo_t& info : audios)
    {
        if (info.pathIndex > 1)
            continue;
        const ZEL::COid row = InputRow(channel, info.pathIndex + 1, 2);
        Write("ipmxinputIpAddress", row, info.destinationAddress);
        Write("ipmxinputPort", row, info.port);
        if (info.pathIndex == 0)
            SaveAudioParams(info, channel - 1);
    }
    for (const HdcpConfig_t& endpoint : m_HdcpConfig)
    {
        Write("hdcpipreceiverAudioServerIpAddress", GROUP_INST, endpoint.senderIp);
        Write("hdcpipreceiverAudioPort", GROUP_INST, endpoint.senderPort);
    }
    status = ZEL::CZelServer::FILE_STATUS_ACCEPTED;
    return true;
}

// Translates the SDP description into the codes of the decoder variables. In the result 0 means
// not known, and UpdateSdpSettings skips such fields.
void SdpInputController::SaveVideoParams(const Vzm::Sdp::VideoInfo_t& info, uint32_t group)
{
    if (group > 1)
    {
        m_Log.warn("%s() Invalid videoGroupIndex %u, max supported is %u", "SaveVideoParams", group,
                   MAX_CHANNEL);
        return;
    }
    SdpVideoParams_t& params = m_VideoParams[group];

    IpmxCommon::VideoInfo_t video;
    // The 1920 and 1080 defaults apply only to a missing size. A size that is present but not
    // numeric becomes 0 through Number.
    video.width = info.width.empty() ? 1920 : Number(info.width);
    video.height = info.height.empty() ? 1080 : Number(info.height);
    video.frameRate = VideoFrameRate_e(0);
    if (!info.exactFrameRate.empty())
    {
        // "30000/1001" splits into 30000 and 1001. For "60" there is no slash, substr takes the
        // whole text, and the denominator is 1.
        const size_t slash = info.exactFrameRate.find('/');
        const unsigned numerator = Number(info.exactFrameRate.substr(0, slash));
        const unsigned denominator =
            slash == std::string::npos ? 1 : Number(info.exactFrameRate.substr(slash + 1));
        video.frameRate = IpmxCommon::GetTranslateFrameRate(numerator, denominator);
    }
    video.scanType = info.interlace.find("interlace") != std::string::npos ? VIDEO_SCAN_TYPE_INTERLACED
                                                                           : VIDEO_SCAN_TYPE_PROGRESSIVE;
    params.videoFormat = IpmxCommon::GetTranslateVideoFormat(video);

    switch (info.sampling)
    {
        case Vzm::Sdp::SAMPLING_YCBCR_444:
            params.chromaFormat = VIDEO_CHROMA_YCBCR444;
            break;
        case Vzm::Sdp::SAMPLING_YCBCR_422:
            params.chromaFormat = VIDEO_CHROMA_YCBCR422;
            break;
        case Vzm::Sdp::SAMPLING_YCBCR_420:
            params.chromaFormat = VIDEO_CHROMA_YCBCR420;
            break;
        case Vzm::Sdp::SAMPLING_RGB:
            params.chromaFormat = VIDEO_CHROMA_RGB;
            break;
        default:
            params.chromaFormat = 0;
            break;
    }
    params.colorDepth =
        info.depth.empty()
            ? 0u
            : uint32_t(IpmxCommon::GetTranslateColorDepth(static_cast<unsigned short>(Number(info.depth))));
    switch (info.colorimetry)
    {
        case Vzm::Sdp::COLORIMETRY_BT601:
            params.colorimetry = COLORIMETRY_SMPTE170M;
            break;
        case Vzm::Sdp::COLORIMETRY_BT709:
            params.colorimetry = COLORIMETRY_BT709;
            break;
        case Vzm::Sdp::COLORIMETRY_BT2020:
            params.colorimetry = COLORIMETRY_BT2020;
            break;
        case Vzm::Sdp::COLORIMETRY_BT2100:
            params.colorimetry = COLORIMETRY_ACE2;
            break;
        default:
            params.colorimetry = 0;
            break;
    }
    // Cleared first because the record is reused: otherwise the timing of an earlier file would
    // survive when this one lacks the totals or has no known format.
    params.timingStandard = 0;
    if (params.videoFormat != 0 && !info.hTotal.empty() && !info.vTotal.empty())
    {
        params.timingStandard = IpmxCommon::GetVideoTimingStd(
            DisplayType_e(params.videoFormat), int(Number(info.hTotal)), int(Number(info.vTotal)));
    }
    m_Log.debug(
        "Saved sdp video params for group %u: videoFormat=%d, chromaFormat=%d, colorDepth=%d, "
        "colorimetry=%d, timingStandard=%d",
        group, int(params.videoFormat), int(params.chromaFormat), int(params.colorDepth),
        int(params.colorimetry), int(params.timingStandard));
    // Set after the record is complete. A further upload for the group before UpdateSdpSettings
    // runs overwrites the record, so only the newest file is applied.
    m_VideoSaved[group] = 1;
}

// Maps the parser's enumeration values to the codes of the audio variables. Unlike the video case,
// an unknown value is replaced by a default with a warning, since UpdateSdpSettings writes all
// audio fields unconditionally.
void SdpInputController::SaveAudioParams(const Vzm::Sdp::AudioInfo_t& info, uint32_t group)
{
    if (group > 1)
    {
        m_Log.error("%s() Invalid audioGroupIndex %u, max supported is %u", "SaveAudioParams", group,
                    MAX_CHANNEL);
        return;
    }
    SdpAudioParams_t& params = m_AudioParams[group];
    const int sampleRate = int(info.sampleRate);
    // The fallback is code 3, the same one that parser value 1 gives; the warning names it as
    // 48000.
    switch (info.sampleRate)
    {
        case 0:
            params.sampleRate = 2;
            break;
        case 1:
            params.sampleRate = 3;
            break;
        case 2:
            params.sampleRate = 5;
            break;
        default:
            params.sampleRate = 3;
            m_Log.warn("Unknown audio sample rate from SDP: %d, set to 48000", sampleRate);
            break;
    }
    const int bitDepth = int(info.bitDepth);
    switch (info.bitDepth)
    {
        case 0:
            params.bitDepth = 1;
            break;
        case 1:
            params.bitDepth = 3;
            break;
        default:
            params.bitDepth = 3;
            m_Log.warn("Unknown audio bit depth from SDP: %d, set to 24", bitDepth);
            break;
    }
    const int packetTime = int(info.packetTime);
    // Parser values 0 and 3 have a direct counterpart. The others all end up at code 2, and the
    // two warnings separate a known but unsupported packet time from an unknown one.
    switch (info.packetTime)
    {
        case 0:
            params.packetInterval = 1;
            break;
        case 3:
            params.packetInterval = 2;
            break;
        case 1:
        case 2:
        case 4:
            params.packetInterval = 2;
            m_Log.warn("Audio packet time %d not directly supported, set to 1000US", packetTime);
            break;
        default:
            params.packetInterval = 2;
            m_Log.warn("Unknown audio packet time from SDP: %d, set to 1000US", packetTime);
            break;
    }
    const int channelCount = int(info.channelCount);
    // Indexed by the parser's value, not by a number of channels: value 3 gives 6 channels. Values
    // 5 to 10 are capped at 8, and anything above falls back to 2.
    static constexpr uint32_t CHANNELS[] = {1, 2, 4, 6, 8};
    if (info.channelCount <= 4)
    {
        params.channelNumber = CHANNELS[info.channelCount];
    }
    else if (info.channelCount <= 10)
    {
        params.channelNumber = 8;
        m_Log.warn("Audio channel count %d exceeds server limit (8), set to 8", channelCount);
    }
    else
    {
        params.channelNumber = 2;
        m_Log.warn("Unknown audio channel count from SDP: %d, set to 2", channelCount);
    }
    // Tests the parser's bit depth, not the stored one: an unknown depth is stored as code 3 yet
    // gives mode 0. With a known depth, 2 channels give mode 3 and 6 channels give mode 5.
    if (info.bitDepth != 0 && info.bitDepth != 1)
        params.audioMode = 0;
    else
        params.audioMode = params.channelNumber <= 2 ? 3 : 5;
    m_Log.debug(
        "Saved sdp audio params for group %u: audioMode=%d, sampleRate=%d, bitDepth=%d, "
        "packetInterval=%d, channelNumber=%u",
        group, int(params.audioMode), int(params.sampleRate), int(params.bitDepth),
        int(params.packetInterval), params.channelNumber);
    m_AudioSaved[group] = 1;
}

// Applies the stored formats where the caller reports no valid RTCP. Audio and video are decided
// independently, each with its own flag and group. A group above 1 writes no stored format.
void SdpInputController::UpdateSdpSettings(bool audioRtcpValid, uint32_t audioGroup, bool videoRtcpValid,
                                           uint32_t videoGroup)
{
    QW::CMutex::Guard guard(m_Mutex);
    if (audioRtcpValid)
    {
        // Valid RTCP ends the AES67 override. The variable is read first so that it is written
        // only when it is on. The saved mark is not touched, so a stored format remains available
        // for a later call without RTCP.
        if (Number(m_Engine.GetVar(DB_AUTH_USER, "st2110inputaudioAes67Enable", GROUP_INST)
                       .Val()
                       .ToString("")) == ENABLE_ON)
        {
            Write("st2110inputaudioAes67Enable", GROUP_INST, QW::Str::ToStr(ENABLE_OFF));
        }
    }
    else if (audioGroup <= 1 && m_AudioSaved[audioGroup].exchange(0) != 0)
    {
        // The exchange in the condition has already cleared the mark, so repeated calls do not
        // write these values again until another audio file arrives. The group is tested before it
        // is used as an index.
        const SdpAudioParams_t& params = m_AudioParams[audioGroup];
        m_Aes67Enable = ENABLE_ON;
        Write("st2110inputaudioAes67Enable", GROUP_INST, QW::Str::ToStr(ENABLE_ON));
        // The same parameters go to both the AES67 variables and the general audio input
        // variables, so the two sets agree.
        Write("st2110inputaudioAes67SampleRate", GROUP_INST, QW::Str::ToStr(params.sampleRate));
        Write("st2110inputaudioAes67BitDepth", GROUP_INST, QW::Str::ToStr(params.bitDepth));
        Write("st2110inputaudioAes67PacketInterval", GROUP_INST, QW::Str::ToStr(params.packetInterval));
        Write("st2110inputaudioAes67ChannelNumber", GROUP_INST, QW::Str::ToStr(params.channelNumber));
        Write("st2110inputaudioMode", GROUP_INST, QW::Str::ToStr(params.audioMode));
        Write("st2110inputaudioSampleRate", GROUP_INST, QW::Str::ToStr(params.sampleRate));
        Write("st2110inputaudioBitDepth", GROUP_INST, QW::Str::ToStr(params.bitDepth));
        Write("st2110inputaudioPacketInterval", GROUP_INST, QW::Str::ToStr(params.packetInterval));
        Write("st2110inputaudioChannelNumber", GROUP_INST, QW::Str::ToStr(params.channelNumber));
    }

    // Works once per stored file, like the audio branch. With valid video RTCP nothing is written
    // and the mark stays set.
    if (!videoRtcpValid && videoGroup <= 1 && m_VideoSaved[videoGroup].exchange(0) != 0)
    {
        const SdpVideoParams_t& params = m_VideoParams[videoGroup];
        const std::pair<const char*, uint32_t> fields[] = {
            {"videodecodeNativeFormat", params.videoFormat},
            {"videodecodeNativeChromaFormat", params.chromaFormat},
            {"videodecodeNativeColorDepth", params.colorDepth},
            {"videodecodeNativeColorimetry", params.colorimetry},
            {"videodecodeNativeTimingStandard", params.timingStandard},
        };
        for (const auto& [label, value] : fields)
        {
            // A field that could not be derived leaves its variable as it is. An unrecognised
            // sampling, for example, stores chromaFormat 0, and videodecodeNativeChromaFormat
            // keeps its current value.
            if (value != 0)
                Write(label, GROUP_INST, QW::Str::ToStr(value));
        }
        m_Log.debug(
            "Updated video settings from SDP backup for group %u: videoFormat=%d, chromaFormat=%d, "
            "colorDepth=%d, colorimetry=%d, timingStandard=%d",
            videoGroup, int(params.videoFormat), int(params.chromaFormat), int(params.colorDepth),
            int(params.colorimetry), int(params.timingStandard));
    }
}

// Returns a copy taken under the mutex and leaves the saved mark alone. The modulo keeps the index
// within the two records, so group 3 reads record 1.
SdpInputController::SdpVideoParams_t SdpInputController::GetVideoParams(uint32_t group) const
{
    QW::CMutex::Guard guard(m_Mutex);
    return m_VideoParams[group % 2];
}

SdpInputController::SdpAudioParams_t SdpInputController::GetAudioParams(uint32_t group) const
{
    QW::CMutex::Guard guard(m_Mutex);
    return m_AudioParams[group % 2];
}

// A copy, because the next file that is read replaces the member list; references into it could
// not outlive the lock.
std::list<SdpInputController::HdcpConfig_t> SdpInputController::GetHdcpConfig() const
{
    QW::CMutex::Guard guard(m_Mutex);
    return m_HdcpConfig;
}

void SdpInputController::Write(const std::string& label, const ZEL::COid& inst, const std::string& value)
{
    m_Engine.UpdateVar(label, inst, value);
}
