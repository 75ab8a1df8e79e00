#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include <log4cpp/Category.hh>

#include "CDelegate.h"
#include "CMutex.h"
#include "CSchedule.h"
#include "CSlice.h"
#include "FormatTypes.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "IpmxCommon.h"

class IpmxFpgaHal;

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// The IPMX media-info reports (RTCP sender reports, RFC 3550 type 200 without report blocks, whose
// profile-specific extension "X1" carries the media-info block) of the unit's two AV groups, index
// 0 for the JPEG XS group (".1") and 1 for the H.264/HEVC group (".2"), each with a video and an
// audio packet. The FPGA carries them with the streams; this object only writes and reads its
// RTCP buffers.
//
// On an encoder (unit mode 2) it follows the variables its packets describe and rewrites a packet,
// word by word into the FPGA's transmit buffer, whenever what it says changed. On a decoder (unit
// mode 1) it polls the received packets every 100 ms while the IP input is active, publishes the
// sender's formats and tells its subscribers the RTCP status and whether RTCP arrives.
class RtcpController : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    using RtcpRcv_t = QW::CFunctor<void(bool, uint32_t, bool, uint32_t)>;
    using RtcpStatus_t = QW::CFunctor<void(DisplayType_e, VideoTimingStandard_e, uint32_t)>;

    static constexpr uint32_t SSRC = 0x12345678;
    static constexpr uint32_t PACKET_TYPE_SR = 200;
    static constexpr size_t VIDEO_WORDS = 51;
    static constexpr size_t AUDIO_WORDS_FIRST = 37;   // index 0
    static constexpr size_t AUDIO_WORDS_SECOND = 38;  // index 1, with the codec word
    static constexpr size_t REF_CLOCK_WORDS = 16;
    static constexpr size_t SENDER_WORDS = 3;
    static constexpr size_t CHANNEL_ORDER_WORDS = 4;
    static constexpr uint32_t STATUS_PERIOD_MS = 100;

    // Words 28-50 of a video packet.
    struct MediaVideoBlock_t
    {
        uint32_t blockHeader = 0;
        std::array<uint32_t, 4> sampling{};
        uint32_t depthAndScan = 0;  // bits per component, interlace flag and the constant bits
        std::array<uint32_t, 3> range{};
        std::array<uint32_t, 5> colorimetry{};
        std::array<uint32_t, 4> transfer{};
        uint32_t activeSize = 0;  // width << 16 | height
        uint32_t frameRate = 0;   // numerator << 10 | denominator
        uint64_t measuredClock = 0;
        uint32_t totals = 0;  // horizontal total << 16 | vertical total

        bool operator==(const MediaVideoBlock_t&) const = default;
    };

    // Words 28-32 of an audio packet and the channel-order words after them.
    struct MediaAudioBlock_t
    {
        uint32_t blockHeader = 0;
        uint32_t sampleRate = 0;  // Hz
        uint32_t format = 0;      // bits << 24 | channels << 16 | packet time in microseconds
        uint32_t measuredSampleRate = 0;
        uint32_t channelOrderCount = 0;
        QW::CSlice<uint32_t> channelOrder;
    };

    // One packet, field for field.
    struct RtcpParam_t
    {
        uint32_t header = 0;
        uint32_t ssrc = SSRC;
        uint64_t ntpTimestamp = 0;
        uint32_t rtpTimestamp = 0;
        uint32_t packetCount = 0;
        uint32_t octetCount = 0;
        uint32_t blockHeader = 0x5831002B;
        uint32_t counterAndHdcp = 0x01000000;
        std::array<uint32_t, REF_CLOCK_WORDS> refClock{};
        std::array<uint32_t, SENDER_WORDS> sender{};
        MediaVideoBlock_t video;
        MediaAudioBlock_t audio{0, 48000, 0, 0, 0, {}};
        uint32_t codecWord = 0;  // audio of index 1 only
    };

    // What the packets of one index are built from.
    struct TxParam_t
    {
        DisplayType_e videoFormat = DISPLAY_TYPE_3840x2160P_6000;
        VideoChromaFormat_e chromaFormat = VIDEO_CHROMA_YCBCR422;
        VideoColorDepth_e colorDepth = VIDEO_COLOR_DEPTH_10;
        Colorimetry_e colorimetry = COLORIMETRY_BT709;
        VideoTimingStandard_e timingStandard = VIDEO_TIMING_STD_INTERLACED;
        uint32_t measuredClock = 0;
        AudioSampleRate_e sampleRate = AUDIO_SAMPLE_RATE_48000;
        AudioBitDepth_e bitDepth = AUDIO_BIT_DEPTH_24;
        AudioPacketInterval_e packetInterval = AUDIO_PACKET_INTERVAL_125US;
        AudioChannelNumber_e channelNumber = AUDIO_CHANNEL_NUMBER_STEREO;  // recorded, not sent
        uint32_t channelCount = 2;                                          // from the layout; sent
        uint32_t measuredSampleRate = 48000;
        AudioChannelLayout_e channelLayout = AUDIO_CHANNEL_LAYOUT_STEREO;
        AudioSourceType_e audioSourceType = AUDIO_SOURCE_TYPE_PCM;
        AudioCodecType_e codecType = AudioCodecType_e(0);
        AudioProfile_e profile = AUDIO_PROFILE_NONE;
        Encryption_e hdcp = ENCRYPTION_NONE;
        Enable_e hdrStatus = ENABLE_OFF;
        std::string refClock;
        std::string localClock;
    };

    // What the received packets of one index said.
    struct RcvParam_t
    {
        DisplayType_e displayType = DISPLAY_TYPE_NONE;
        VideoChromaFormat_e chromaFormat = VIDEO_CHROMA_NONE;
        VideoColorDepth_e colorDepth = VIDEO_COLOR_DEPTH_NONE;
        Colorimetry_e colorimetry = COLORIMETRY_NONE;
        VideoTimingStandard_e timingStandard = VIDEO_TIMING_STD_INTERLACED;
        uint32_t rtcpVideoClock = 0;
        AudioSourceType_e audioMode = AudioSourceType_e(0);
        AudioSampleRate_e sampleRate = AUDIO_SAMPLE_RATE_48000;
        AudioBitDepth_e bitDepth = AUDIO_BIT_DEPTH_24;
        AudioPacketInterval_e packetInterval = AUDIO_PACKET_INTERVAL_125US;
        uint32_t channelCount = 2;
        AudioChannelLayout_e channelLayout = AUDIO_CHANNEL_LAYOUT_STEREO;
        AudioCodecType_e codecType = AudioCodecType_e(0);
        AudioProfile_e profile = AUDIO_PROFILE_NONE;
        Encryption_e hdcp = ENCRYPTION_NONE;
    };

    RtcpController(ZEL::CZelServer& server, QW::CSchedule& schedule, IpmxFpgaHal& ipmxFpgaHal);
    ~RtcpController() override;
    RtcpController(const RtcpController&) = delete;
    RtcpController& operator=(const RtcpController&) = delete;

    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;

    // Told what RTCP reception found: (audio valid, audio index, video valid, video index).
    void SubscribeRtcpRcv(const RtcpRcv_t& functor);
    void UnSubscribeRtcpRcv(const RtcpRcv_t& functor);
    // Told the display type, timing standard and RTCP video clock of the selected video group.
    void SubscribeRtcpStatus(const RtcpStatus_t& functor);
    void UnSubscribeRtcpStatus(const RtcpStatus_t& functor);

    // The packet of the index and type as the index's transmit record describes it now; advances
    // the type's change counter when its media block differs from the last one built.
    RtcpParam_t GetRtcpParam(uint8_t index, IpmxCommon::IpmxType_e type);
    // The packet's words as the FPGA sends them, 51, 37 or 38 long.
    static QW::CSlice<uint32_t> GetTranslateParamToBuffer(uint8_t index, IpmxCommon::IpmxType_e type,
                                                          const RtcpParam_t& param);
    // The record of a word array; words it does not have read as 0.
    static RtcpParam_t GetTranslateBufferToParam(uint8_t index, IpmxCommon::IpmxType_e type,
                                                 const QW::CSlice<uint32_t>& words);
    // Decodes a received packet into the index's receive record; a packet of another length or
    // packet type leaves the record as it was.
    void ParsePacket(uint8_t index, IpmxCommon::IpmxType_e type, const QW::CSlice<uint32_t>& words);
    // The receive record of the index (0 or 1).
    RcvParam_t GetRcvParam(uint8_t index) const;

    // Packs text four characters a word, the first in bits 31-24, into at most maxWords words; an
    // empty text writes nothing, a longer one is cut.
    static void GetTranslateStringToHexBuffer(const std::string& text, uint32_t* words, size_t maxWords);
    // Four bytes a word, zero bytes included.
    static std::string GetTranslateHexBufferToString(const uint32_t* words, size_t count);
    static std::string GetTranslateChromaFormatToString(VideoChromaFormat_e chroma);
    static VideoChromaFormat_e GetTranslateStringToChromaFormat(const std::string& text);
    static std::string GetTranslateColorimetryToString(SmpteVideoColorimetry_e colorimetry);
    static SmpteVideoColorimetry_e GetTranslateStringToColorimetry(const std::string& text);
    static std::string GetAudioChannelOrderDataString(uint32_t channels);
    // True when the blocks differ.
    static bool CompareMediaVideoBlock(const MediaVideoBlock_t& a, const MediaVideoBlock_t& b);
    static bool CompareMediaAudioBlock(const MediaAudioBlock_t& a, const MediaAudioBlock_t& b);

    // Word count of the packet of an index and type.
    static size_t GetPacketWords(uint8_t index, IpmxCommon::IpmxType_e type);

    static const std::map<std::string, VideoChromaFormat_e> m_VideoChromaFormatInfo;
    static const std::map<SmpteVideoColorimetry_e, std::string> m_VideoColorimetryInfo;
    static const std::map<Colorimetry_e, SmpteVideoColorimetry_e> m_CeaColorimetryToSmpteColorimetryMap;
    static const std::map<SmpteVideoColorimetry_e, Colorimetry_e> m_SmpteColorimetryToCeaColorimetryMap;

private:
    static constexpr size_t INDEXES = 2;

    struct Watched_t;
    static const Watched_t WATCHED[];

    // Transmit side.
    void UpdateVars();
    void CommitConfig();
    void PostCommit();
    void WritePacket(uint8_t index, IpmxCommon::IpmxType_e type);
    void WritePacketLength(uint8_t index, IpmxCommon::IpmxType_e type);
    void BuildCommonWords(const TxParam_t& tx, RtcpParam_t& param) const;
    void BuildVideoBlock(uint8_t index, const TxParam_t& tx, RtcpParam_t& param);
    void BuildAudioBlock(uint8_t index, const TxParam_t& tx, RtcpParam_t& param);
    TxParam_t TxSnapshot(uint8_t index) const;

    // Receive side.
    void UpdateStatus();
    void ReadPacket(uint8_t index, IpmxCommon::IpmxType_e type, QW::CSlice<uint32_t>& words);
    AudioSourceType_e GetAudioMode(uint8_t audioIndex, uint32_t audioIpGroup);
    uint32_t ReadNumber(const std::string& label, const ZEL::COid& inst) const;
    void Publish(const std::string& label, uint32_t value);

    log4cpp::Category& m_Log;
    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule& m_Schedule;
    IpmxFpgaHal& m_IpmxFpgaHal;
    UnitMode_e m_UnitMode = UNIT_MODE_NONE;
    QW::CSchedule::CEvent m_StatusEvent;

    // Guards the transmit records, their dirty flags and the pending commit's handle: changes come
    // on the framework's thread, commits run on the schedule.
    mutable QW::CMutex m_TxMutex;
    std::array<TxParam_t, INDEXES> m_TxParam;
    std::array<bool, INDEXES> m_VideoDirty{};
    std::array<bool, INDEXES> m_AudioDirty{};
    QW::CSchedule::CEvent m_CommitEvent;

    // The last blocks built and their change counters; the schedule's alone.
    std::array<MediaVideoBlock_t, INDEXES> m_LastVideoBlock{};
    std::array<MediaAudioBlock_t, INDEXES> m_LastAudioBlock{};
    std::array<uint32_t, INDEXES> m_LastCodecWord{};
    std::array<uint8_t, INDEXES> m_VideoCounter{};
    std::array<uint8_t, INDEXES> m_AudioCounter{};

    // Receive side; the schedule's alone (GetRcvParam reads a copy).
    std::array<RcvParam_t, INDEXES> m_RcvParam;
    QW::CDelegate<void(DisplayType_e, VideoTimingStandard_e, uint32_t)> m_RtcpStatus;
    QW::CDelegate<void(bool, uint32_t, bool, uint32_t)> m_RtcpRcv;
};
