#pragma once

#include "FormatTypes.h"
#include "IpmxCommon.h"
#include "VideoDecoder.h"

// What a decoder service is told of its formats: the received stream's native format and the
// output the group is configured for. Both decoder services derive the output part of their status
// and the FPGA's video parameters from it alike.
struct DecoderFormat_t
{
    DisplayType_e nativeFormat = DISPLAY_TYPE_NONE;
    VideoTimingStandard_e nativeTimingStd = VIDEO_TIMING_STD_INTERLACED;
    VideoChromaFormat_e nativeChromaFormat = VIDEO_CHROMA_NONE;
    VideoColorDepth_e nativeColorDepth = VIDEO_COLOR_DEPTH_NONE;
    DisplayType_e manualFormat = DISPLAY_TYPE_NONE;
    ModeAutoManual_e formatMode = ModeAutoManual_e(0);
    VideoChromaFormat_e chromaFormat = VIDEO_CHROMA_NONE;
    VideoColorMode_e colorMode = VideoColorMode_e(0);
    VideoColorDepth_e colorDepth = VIDEO_COLOR_DEPTH_NONE;

    // The output format, timing, chroma and depth, plain and after the HDMI path's conversion.
    void FillOutputStatus(VideoDecoder::Status_t& status) const;
    // The native stream's timing record, its first word replaced by the FPGA's chroma code with
    // the bits per component above it.
    IpmxCommon::VideoTimingInfo_t VideoParams() const;
};
