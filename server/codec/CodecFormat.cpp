/*
 * Resolves the output side of a codec's format by passing each native value, with the mode and
 * manual settings that bear on it, to CommonInterface on every call, caching nothing.
 */
#include "CodecFormat.h"

#include "CommonInterface.h"

DisplayType_e CodecFormat_t::OutputFormat() const
{
    return CommonInterface::GetOutputFormat(nativeFormat, formatMode, manualFormat);
}

VideoTimingStandard_e CodecFormat_t::OutputTimingStd() const
{
    return CommonInterface::GetOutputVideoTimingStd(nativeTimingStd, formatMode);
}

VideoChromaFormat_e CodecFormat_t::OutputChroma() const
{
    return CommonInterface::GetOutputChromaFormat(nativeChromaFormat, colorMode, chromaFormat);
}

VideoColorDepth_e CodecFormat_t::OutputDepth() const
{
    return CommonInterface::GetOutputColorDepth(nativeColorDepth, colorMode, colorDepth);
}
