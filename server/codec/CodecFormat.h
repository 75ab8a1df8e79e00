#pragma once

#include "FormatTypes.h"

// The format of the video a codec service takes in (an encoder's input, a decoder's received
// stream) and the output its group is configured for. Every codec service derives the output
// part of its status from it alike.
struct CodecFormat_t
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

    DisplayType_e OutputFormat() const;
    VideoTimingStandard_e OutputTimingStd() const;
    VideoChromaFormat_e OutputChroma() const;
    VideoColorDepth_e OutputDepth() const;

    // The output format, timing, chroma and depth of an encoder's or a decoder's status.
    template <class Status>
    void FillOutputStatus(Status& status) const
    {
        status.outputFormat = OutputFormat();
        status.outputTimingStd = OutputTimingStd();
        status.outputChromaFormat = OutputChroma();
        status.outputColorDepth = OutputDepth();
    }
};
