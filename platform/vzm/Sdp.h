#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "PictureInfo_t.h"

namespace Vzm
{
// Session descriptions (RFC 4566) of ST 2110 streams: a builder that turns records of the session
// and of each stream path into SDP text, and a parser that reads such text back into the same
// records.
//
// What the builder writes. Lines end with CR LF. The session part:
//   v=0
//   o=<originUser> <sessionId> <sessionVersion> IN IP4|IP6 <originAddress>
//   s=<sessionName>             ("s= " when the name is empty, as RFC 4566 asks)
//   i=<sessionInformation>      (only when not empty)
//   t=<startTime> <stopTime>
//   a=group:DUP primary secondary   (only when redundancy was on for the descriptions that follow)
//   a=<text>                    (one per entry of `attributes`)
// Then one media description per record, in the order added:
//   m=video|audio <port> RTP/AVP <payloadType>
//   i=<mediaLabel>              (video, only when not empty)
//   c=IN IP4 <destinationAddress>[/<ttl>]   (the TTL only for a multicast group)
//   a=source-filter: incl IN IP4 <destinationAddress> <sourceAddress>   (RFC 4570)
//   a=rtpmap:<payloadType> raw/90000         (video; audio: L16 or L24/<rate>/<channels>)
//   a=fmtp:<payloadType> <parameters>        (ST 2110-20 for video, ST 2110-30 for audio)
//   the optional attributes that `attributeCodes` names, in the list's order.
// "a=source-filter:" is always the first attribute after "c=", so a line inserted before it (a
// "b=" line) still stands before every "a=" line, where RFC 4566 wants it.
//
// Attribute codes: 0 "a=ts-refclk:" (RFC 7273; refClockKind 1 "localmac=" + refClock, 2 "ptp=" +
// refClock; another kind or an empty refClock writes nothing), 1 "a=mediaclk:" (the media clock
// text, "direct=" + the offset text when it is empty), 2 "a=ptime:" (audio), 3 "a=sendonly", 4
// "a=mid:primary" or "a=mid:secondary" by the path index (RFC 5888), 5 "a=maxptime:" (audio). A
// code that does not apply to the kind of description, or is unknown, writes nothing.
//
// The parser takes any text, from anyone: it reads every video description whose encoding is
// "raw" or "jxsv" and every audio description whose encoding is "L16", "L20" or "L24", with their
// port, connection address, source filter and format parameters, and skips whatever it does not
// know ("a=hkep:" lines among them). A description that lacks a valid port or connection address,
// or whose fields are out of bounds, is left out; bad text yields fewer records, never a failure.
class Sdp
{
public:
    // Codes of the ST 2110-20 sampling list, in its order.
    enum Sampling_e : uint32_t
    {
        SAMPLING_YCBCR_444 = 0,
        SAMPLING_YCBCR_422 = 1,
        SAMPLING_YCBCR_420 = 2,
        SAMPLING_CLYCBCR_444 = 3,
        SAMPLING_CLYCBCR_422 = 4,
        SAMPLING_CLYCBCR_420 = 5,
        SAMPLING_ICTCP_444 = 6,
        SAMPLING_ICTCP_422 = 7,
        SAMPLING_ICTCP_420 = 8,
        SAMPLING_RGB = 9,
        SAMPLING_XYZ = 10,
        SAMPLING_KEY = 11,
        SAMPLING_UNKNOWN = 12,
    };
    // Codes of the ST 2110-20 colorimetry list, in its order.
    enum Colorimetry_e : uint32_t
    {
        COLORIMETRY_BT601 = 0,
        COLORIMETRY_BT709 = 1,
        COLORIMETRY_BT2020 = 2,
        COLORIMETRY_BT2100 = 3,
        COLORIMETRY_ST2065_1 = 4,
        COLORIMETRY_ST2065_3 = 5,
        COLORIMETRY_UNSPECIFIED = 6,
        COLORIMETRY_XYZ = 7,
        COLORIMETRY_UNKNOWN = 8,
    };
    enum AudioBitDepth_e : uint32_t
    {
        AUDIO_BIT_DEPTH_16 = 0,
        AUDIO_BIT_DEPTH_24 = 1,
        AUDIO_BIT_DEPTH_20 = 2,
        AUDIO_BIT_DEPTH_UNKNOWN = 3,
    };
    enum AudioSampleRate_e : uint32_t
    {
        AUDIO_SAMPLE_RATE_44100 = 0,
        AUDIO_SAMPLE_RATE_48000 = 1,
        AUDIO_SAMPLE_RATE_96000 = 2,
        AUDIO_SAMPLE_RATE_UNKNOWN = 3,
    };
    // Channels of an audio stream: 0 one, 1 two, 2 four, 3 six, 4 eight, 5 to 10 the larger
    // counts 12, 16, 24, 32, 48 and 64; 11 any other count.
    enum AudioChannelCount_e : uint32_t
    {
        AUDIO_CHANNEL_COUNT_1 = 0,
        AUDIO_CHANNEL_COUNT_2 = 1,
        AUDIO_CHANNEL_COUNT_4 = 2,
        AUDIO_CHANNEL_COUNT_6 = 3,
        AUDIO_CHANNEL_COUNT_8 = 4,
        AUDIO_CHANNEL_COUNT_12 = 5,
        AUDIO_CHANNEL_COUNT_16 = 6,
        AUDIO_CHANNEL_COUNT_24 = 7,
        AUDIO_CHANNEL_COUNT_32 = 8,
        AUDIO_CHANNEL_COUNT_48 = 9,
        AUDIO_CHANNEL_COUNT_64 = 10,
        AUDIO_CHANNEL_COUNT_UNKNOWN = 11,
    };
    // Packet times: 0 125 us, 1 250 us, 2 333 us, 3 1 ms, 4 4 ms; 5 any other.
    enum AudioPacketTime_e : uint32_t
    {
        AUDIO_PACKET_TIME_125US = 0,
        AUDIO_PACKET_TIME_250US = 1,
        AUDIO_PACKET_TIME_333US = 2,
        AUDIO_PACKET_TIME_1MS = 3,
        AUDIO_PACKET_TIME_4MS = 4,
        AUDIO_PACKET_TIME_UNKNOWN = 5,
    };
    // ST 2110-30 channel groupings: 0 M, 1 DM, 2 ST, 3 LtRt, 4 51, 5 71, 6 222, 7 SGRP, 8 U
    // (undefined, as many channels as the stream has).
    enum AudioChannelGroup_e : uint32_t
    {
        AUDIO_CHANNEL_GROUP_M = 0,
        AUDIO_CHANNEL_GROUP_DM = 1,
        AUDIO_CHANNEL_GROUP_ST = 2,
        AUDIO_CHANNEL_GROUP_LTRT = 3,
        AUDIO_CHANNEL_GROUP_51 = 4,
        AUDIO_CHANNEL_GROUP_71 = 5,
        AUDIO_CHANNEL_GROUP_222 = 6,
        AUDIO_CHANNEL_GROUP_SGRP = 7,
        AUDIO_CHANNEL_GROUP_U = 8,
    };
    enum AttributeCode_e : uint32_t
    {
        ATTRIBUTE_REF_CLOCK = 0,
        ATTRIBUTE_MEDIA_CLOCK = 1,
        ATTRIBUTE_PTIME = 2,
        ATTRIBUTE_SENDONLY = 3,
        ATTRIBUTE_MID = 4,
        ATTRIBUTE_MAXPTIME = 5,
    };
    enum RefClockKind_e : uint32_t
    {
        REF_CLOCK_NONE = 0,
        REF_CLOCK_LOCAL_MAC = 1,
        REF_CLOCK_PTP = 2,
    };

    struct SessionInfo_t
    {
        std::string sessionName = "-";
        std::string sessionId = "";
        std::string sessionVersion = "0";
        uint32_t addressType = 0;  // of the origin address: 0 IP4, 1 IP6
        std::string originAddress = "";
        std::string originUser = "-";
        std::string sessionInformation = "";
        std::string startTime = "0";
        std::string stopTime = "0";
        int32_t bandwidth = -1;  // session "b=AS:" in kb/s; below 0 none
        std::list<std::string> attributes;
    };

    struct VideoInfo_t
    {
        std::string port;
        std::string payloadType;
        std::string destinationAddress;
        std::string ttl;
        std::string sourceAddress;
        uint32_t sampling = SAMPLING_YCBCR_422;
        std::string depth;
        std::string width;
        std::string height;
        std::string exactFrameRate;
        uint32_t colorimetry = COLORIMETRY_BT709;
        uint32_t hdr = 0;    // 1: transfer characteristic "PQ", else "SDR"
        uint32_t range = 0;  // 0 narrow (not written), 1 "FULL", 2 "FULLPROTECT"
        uint32_t refClockKind = REF_CLOCK_NONE;
        std::string refClock;
        std::string mediaClock;  // "a=mediaclk:" text; empty: "direct=0"
        std::string interlace;   // "interlace" for an interlaced picture
        std::string segmented;   // "segmented" for a segmented frame
        std::string par;         // pixel aspect ratio ("PAR="), empty: not written
        std::string tp;          // sender type ("TP="), empty: "2110TPN"
        uint32_t pathIndex = 0;  // 0 the first path, 1 the second (ST 2022-7)
        std::string mediaLabel;
        std::string pixelClock;
        std::string vTotal;  // lines per frame of the raster
        std::string hTotal;  // pixels per line of the raster
        std::list<uint32_t> attributeCodes;
        uint32_t packetMode = 0;  // "packetmode=" of a JPEG XS stream
    };

    struct AudioInfo_t
    {
        std::string port;
        std::string payloadType = "97";
        std::string destinationAddress;
        std::string ttl;
        std::string sourceAddress;
        uint32_t bitDepth = AUDIO_BIT_DEPTH_24;
        uint32_t sampleRate = AUDIO_SAMPLE_RATE_48000;
        uint32_t channelCount = AUDIO_CHANNEL_COUNT_2;
        std::list<uint32_t> channelOrder;  // AudioChannelGroup_e; empty: undefined ("U" + count)
        std::string mediaClockOffset = "0";
        uint32_t packetTime = AUDIO_PACKET_TIME_1MS;
        uint32_t refClockKind = REF_CLOCK_NONE;
        std::string refClock;
        std::string mediaClock;  // "a=mediaclk:" text; empty: "direct=" + mediaClockOffset
        uint32_t pathIndex = 0;
        std::list<uint32_t> attributeCodes;
    };

    // The most media descriptions of one kind that the parser keeps.
    static constexpr size_t MAX_DESCRIPTIONS = 16;

    // An empty parser (SetMessage fills it).
    Sdp() = default;
    // An empty builder of the session.
    explicit Sdp(const SessionInfo_t& session);

    // Whether the descriptions added from now on form ST 2022-7 pairs ("a=group:DUP").
    void SetRedundancy(bool redundancy);
    void AddVideoInfo(const VideoInfo_t& info);
    void AddAudioInfo(const AudioInfo_t& info);

    // The session part with the video descriptions, with the audio ones, or with both.
    std::string GetVideoMessage() const;
    std::string GetAudioMessage() const;
    std::string GetMessage() const;

    // Reads a description in place of what the object held; true when at least one video or
    // audio description was read.
    bool SetMessage(const std::string& text);
    std::list<VideoInfo_t> GetVideoInfo() const { return m_Video; }
    std::list<AudioInfo_t> GetAudioInfo() const { return m_Audio; }
    const SessionInfo_t& GetSessionInfo() const { return m_Session; }

    // "60000/1001" for a fractional rate, "50" for a whole one; "0" without a rate.
    static std::string TranslateFrameRate(const PictureInfo_t& info);
    // "interlace" for an interlaced picture, else "".
    static std::string GetInterlace(const PictureInfo_t& info);
    // "segmented" for a progressive segmented frame, else "".
    static std::string GetSegmented(const PictureInfo_t& info);

    // Texts of the codes as the descriptions carry them; "" for a code outside the lists.
    static std::string SamplingText(uint32_t code);
    static std::string ColorimetryText(uint32_t code);

private:
    std::string SessionText(bool redundancy) const;
    static std::string VideoText(const VideoInfo_t& info);
    static std::string AudioText(const AudioInfo_t& info);

    SessionInfo_t m_Session;
    bool m_Redundancy = false;
    bool m_VideoRedundancy = false;
    bool m_AudioRedundancy = false;
    std::list<VideoInfo_t> m_Video;
    std::list<AudioInfo_t> m_Audio;
};
}  // namespace Vzm
