/*
 * Derives a decoder's converted output description and its video timing parameters from the native
 * format and the colour settings.
 */
#include "DecoderFormat.h"

#include "CommonInterface.h"

void DecoderFormat_t::FillOutputStatus(VideoDecoder::Status_t& status) const
{
    // The base fills the common fields first; the converted ones are added after it.
    CodecFormat_t::FillOutputStatus(status);

    VideoChromaFormat_e convertedChroma = VIDEO_CHROMA_YCBCR422;
    VideoColorDepth_e convertedDepth = VIDEO_COLOR_DEPTH_8;
    CommonInterface::GetTranslateInputVideoChromaFormat(nativeChromaFormat, nativeColorDepth, convertedChroma,
                                                        convertedDepth);
    // The translated native values are only the starting point: the colour mode and the configured
    // chroma format and depth enter the result too.
    status.convertedOutputChromaFormat = CommonInterface::GetOutputChromaFormat(convertedChroma, colorMode, chromaFormat);
    status.convertedOutputColorDepth = CommonInterface::GetOutputColorDepth(convertedDepth, colorMode, colorDepth);
}

IpmxCommon::VideoTimingInfo_t DecoderFormat_t::VideoParams() const
{
    IpmxCommon::VideoTimingInfo_t timing = IpmxCommon::GetVideoTimingInfo(nativeFormat, nativeTimingStd);
    VideoChromaFormat_e chroma = VIDEO_CHROMA_YCBCR422;
    VideoColorDepth_e depth = VIDEO_COLOR_DEPTH_8;
    CommonInterface::GetTranslateInputVideoChromaFormat(nativeChromaFormat, nativeColorDepth, chroma, depth);
    // The chroma value takes the low four bits and the depth value the bits above: chroma 2 with
    // depth 1 gives 2 | 16 = 18.
    timing.controlWord =
        IpmxCommon::GetTranslateChromaFormatValue(chroma) | IpmxCommon::GetTranslateColorDepth(depth) << 4;
    return timing;
}
