#pragma once

#include "CodecFormat.h"
#include "FormatTypes.h"
#include "IpmxCommon.h"
#include "VideoDecoder.h"

// What a decoder service is told of its formats: the received stream's native format and the
// output the group is configured for. Both decoder services derive the output part of their status
// and the FPGA's video parameters from it alike.
struct DecoderFormat_t : CodecFormat_t
{
    // The output format, timing, chroma and depth, plain and after the HDMI path's conversion.
    void FillOutputStatus(VideoDecoder::Status_t& status) const;
    // The native stream's timing record, its first word replaced by the FPGA's chroma code with
    // the bits per component above it.
    IpmxCommon::VideoTimingInfo_t VideoParams() const;
};
