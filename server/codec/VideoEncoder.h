#pragma once

#include "FormatTypes.h"

#include "CUncopyable.h"

#include <cstdint>
#include <string>

// The encoder service of one AV group as the encoder controller drives it. Setters record a
// setting (and mark the configuration changed when it differs); CommitConfig applies what is
// recorded in one step once a management transaction has ended; GetStatus is a cheap poll of the
// engine's measured state. The operations keep this order.
class VideoEncoder : public QW::CUncopyable
{
public:
    struct Status_t
    {
        static constexpr uint32_t STATE_ENCODING = 1;
        static constexpr uint32_t STATE_NOT_ENCODING = 2;

        uint32_t state = 0;
        uint32_t inputRate = 0;
        uint32_t outputRate = 0;
        DisplayType_e outputFormat = DISPLAY_TYPE_NONE;
        VideoTimingStandard_e outputTimingStd = VIDEO_TIMING_STD_INTERLACED;
        VideoChromaFormat_e outputChromaFormat = VIDEO_CHROMA_NONE;
        VideoColorDepth_e outputColorDepth = VIDEO_COLOR_DEPTH_NONE;
        // JPEG XS names; empty from the H.264/HEVC service.
        std::string profile;
        std::string level;
        std::string sublevel;
        uint32_t measuredClock = 0;

        bool operator==(const Status_t&) const = default;
    };

    virtual ~VideoEncoder() = default;

    virtual void SetState(bool state) = 0;
    virtual void SetCodec(VideoCodec_e codec) = 0;
    virtual void SetInputChromaFormat(VideoChromaFormat_e chroma) = 0;
    virtual void SetInputColorDepth(VideoColorDepth_e depth) = 0;
    virtual void SetColorMode(VideoColorMode_e mode) = 0;
    virtual void SetChromaFormat(VideoChromaFormat_e chroma) = 0;
    virtual void SetColorDepth(VideoColorDepth_e depth) = 0;
    virtual void SetBitrateMode(VideoBitrateMode_e mode) = 0;
    virtual void SetProfileMode(VideoProfileMode_e mode) = 0;
    virtual void SetBitsPerPixel(VideoBpp_e bpp) = 0;
    virtual void SetBitrate(int mbps) = 0;
    virtual void SetInputFormat(DisplayType_e format) = 0;
    virtual void SetInputTimingStd(VideoTimingStandard_e standard) = 0;
    virtual void SetInputColorimetery(Colorimetry_e colorimetry) = 0;
    virtual void SetFormatMode(ModeAutoManual_e mode) = 0;
    virtual void SetManualFormat(DisplayType_e format) = 0;
    // Fills a record the caller has cleared.
    virtual void GetStatus(Status_t& status) = 0;
    virtual void CommitConfig() = 0;

protected:
    VideoEncoder() = default;
};
