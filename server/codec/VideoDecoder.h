#pragma once

#include "FormatTypes.h"

#include "CUncopyable.h"

#include <cstdint>

// The decoder service of one AV group as the decoder controller drives it: setters record,
// CommitConfig applies what is recorded in one step, GetStatus is a cheap poll of the measured
// state. The operations keep this order.
class VideoDecoder : public QW::CUncopyable
{
public:
    struct Status_t
    {
        static constexpr uint32_t STATE_DECODING = 1;
        static constexpr uint32_t STATE_NOT_DECODING = 2;

        uint32_t width = 0;
        uint32_t height = 0;
        VideoScanType_e scanType = VIDEO_SCAN_TYPE_NONE;
        VideoFrameRate_e frameRate = VIDEO_FRAME_RATE_NONE;
        VideoChromaFormat_e chromaFormat = VIDEO_CHROMA_NONE;
        VideoColorDepth_e colorDepth = VIDEO_COLOR_DEPTH_NONE;
        uint32_t state = 0;
        DisplayType_e outputFormat = DISPLAY_TYPE_NONE;
        VideoTimingStandard_e outputTimingStd = VIDEO_TIMING_STD_INTERLACED;
        VideoChromaFormat_e outputChromaFormat = VIDEO_CHROMA_NONE;
        VideoColorDepth_e outputColorDepth = VIDEO_COLOR_DEPTH_NONE;
        // The output chosen from the native values after the HDMI path's chroma conversion.
        VideoChromaFormat_e convertedOutputChromaFormat = VIDEO_CHROMA_NONE;
        VideoColorDepth_e convertedOutputColorDepth = VIDEO_COLOR_DEPTH_NONE;
        VideoCodec_e codec = VideoCodec_e(0);  // 0 while not known
        uint32_t inputRate = 0;
        uint32_t outputRate = 0;  // 0 where the service does not measure it

        bool operator==(const Status_t&) const = default;
    };

    virtual ~VideoDecoder() = default;

    // Stops the decoding engine.
    virtual void Stop() = 0;
    virtual void SetState(bool state) = 0;
    // The recorded enable state.
    virtual bool GetState() = 0;
    virtual void SetNativeChromaFormat(VideoChromaFormat_e chroma) = 0;
    virtual void SetNativeColorDepth(VideoColorDepth_e depth) = 0;
    virtual void SetColorMode(VideoColorMode_e mode) = 0;
    virtual void SetChromaFormat(VideoChromaFormat_e chroma) = 0;
    virtual void SetColorDepth(VideoColorDepth_e depth) = 0;
    virtual void SetNativeFormat(DisplayType_e format) = 0;
    virtual void SetNativeTimingStd(VideoTimingStandard_e standard) = 0;
    virtual void SetFormatMode(ModeAutoManual_e mode) = 0;
    virtual void SetManualFormat(DisplayType_e format) = 0;
    // Fills a record the caller has cleared.
    virtual void GetStatus(Status_t& status) = 0;
    virtual void CommitConfig() = 0;
    // Restarts the decoding engine with the current configuration.
    virtual void ResetDecoder() = 0;

protected:
    VideoDecoder() = default;
};
