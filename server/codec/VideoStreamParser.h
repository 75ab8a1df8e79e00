#pragma once

#include "CDelegate.h"
#include "Fragment.h"
#include "VcuDecodeInputConfig_t.h"
#include "VideoAccessUnit.h"
#include "VideoCodecInfo_t.h"
#include "VideoDataExtractor.h"
#include "VideoDefragmenter.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace log4cpp
{
class Category;
}

// How the stream probe runs; the H.264/HEVC decoder service sets it before the input starts.
struct VideoParserConfig_t
{
    uint32_t bFrameProbeUs = 0;  // how long after set-up the probe looks for a B frame
    uint8_t splitAu = 0;         // after the probe: 1 forwards access units, 0 takes the chain down
};

// What the probe found in a received stream.
struct VideoStreamInfo_t
{
    Vzm::VideoCodecInfo_t codecInfo;
    HcCodec_e codec = HC_CODEC_NONE;
    HcStreamGopMode_e gopMode = HC_STREAM_GOP_MODE_NONE;
    bool bFrames = false;
    bool iFrameFound = false;
};

// Between the receive ring and the VCU decoder: turns the ring's H.264 or HEVC fragments into
// access units, probes a new stream (its description, B frames, the next I frame), publishes what
// it found, then forwards the access units from that I frame on, or takes its chain down when the
// decoder takes the fragments itself. Everything but construction, Configure and the
// subscriptions runs on the ring's read thread.
class VideoStreamParser
{
public:
    static constexpr uint64_t PROBE_TIMEOUT_US = 5000000;

    using StreamInfoFunctor_t = QW::CFunctor<void(const VideoStreamInfo_t&)>;
    using AccessUnitFunctor_t = QW::CFunctor<void(const Vzm::VideoAccessUnit&)>;

    enum ParserState_e : uint32_t
    {
        PARSER_STATE_IDLE = 0,
        PARSER_STATE_PROBING = 1,
        PARSER_STATE_FORWARDING = 2,
    };

    VideoStreamParser();
    ~VideoStreamParser();
    VideoStreamParser(const VideoStreamParser&) = delete;
    VideoStreamParser& operator=(const VideoStreamParser&) = delete;

    void Configure(const VideoParserConfig_t& config);

    // Stream information subscribers run under the parser's mutex.
    void SubscribeStreamInfo(const StreamInfoFunctor_t& functor);
    void UnsubscribeStreamInfo(const StreamInfoFunctor_t& functor);
    void SubscribeAccessUnit(const AccessUnitFunctor_t& functor);
    void UnsubscribeAccessUnit(const AccessUnitFunctor_t& functor);

    // The receive ring's events.
    void ReceiveStreamCodec(const HcCodec_e& codec);
    void ReceiveStreamGopMode(const HcStreamGopMode_e& mode);
    void ReceiveFragment(const Vzm::Fragment& fragment);
    void ReceiveEndOfStream();

    // The data extractor's reports: while probing, then while forwarding.
    void ReceiveAccessUnit(const Vzm::VideoAccessUnit& unit);
    void ReceiveCodecInfo(const Vzm::VideoCodecInfo_t& info);
    void ForwardAccessUnit(const Vzm::VideoAccessUnit& unit);

    void ResetStreamInfo();

    ParserState_e GetState() const { return m_State; }
    VideoStreamInfo_t GetStreamInfo() const;

private:
    void SetUpCodec(bool h264);
    void TearDownCodec();
    void TurnOnAuForwarding();
    void TurnOffAuForwarding();
    void FinishProbe();
    void PublishStreamInfo();  // m_InfoMutex held
    void ClearStreamInfo();    // m_InfoMutex held
    void ClearProbeFlags();
    void DisconnectChain();

    QW::CDelegate<void(const VideoStreamInfo_t&)> m_StreamInfos;
    QW::CDelegate<void(const Vzm::VideoAccessUnit&)> m_AccessUnits;

    VideoStreamInfo_t m_Info;
    // Guards m_Info; re-entered when the probe ends while new codec information is stored.
    mutable std::recursive_mutex m_InfoMutex;

    VideoParserConfig_t m_Config;
    mutable std::mutex m_ConfigMutex;  // guards m_Config

    std::unique_ptr<Vzm::VideoDefragmenter> m_Defragmenter;
    std::unique_ptr<Vzm::VideoDataExtractor> m_Extractor;
    ParserState_e m_State = PARSER_STATE_IDLE;
    bool m_CodecSetUp = false;
    bool m_Forwarding = false;
    bool m_ProbeFinished = false;
    bool m_BFrameSeen = false;
    bool m_BFrameProbeDone = false;
    bool m_IFrameSeen = false;
    uint64_t m_PictureCount = 0;
    uint64_t m_SetUpUs = 0;

    log4cpp::Category& m_Log;
};
