/*
 * Works out clocks from the format tables with integer arithmetic only; it keeps no state, and 0
 * or false marks a format without a usable clock or ratio.
 */
#include "VideoPixelClock.h"

#include "IpmxCommon.h"

namespace
{
struct Rate_t
{
    unsigned numerator = 0;
    unsigned denominator = 0;
};

Rate_t FrameRateOf(DisplayType_e type)
{
    Rate_t rate;
    IpmxCommon::GetTranslateFrameRateRatio(IpmxCommon::GetTranslateVideoInfo(type).frameRate, rate.numerator,
                                           rate.denominator);
    return rate;
}
}  // namespace

uint32_t VideoPixelClock::GetNominalClock(DisplayType_e type, VideoTimingStandard_e standard)
{
    const IpmxCommon::VideoClockInfo_t record = IpmxCommon::GetVideoClockInfo(type, standard);
    if (record.rateDenominator == 0 || record.clockDivider == 0)
    {
        return 0;
    }
    // Each division drops its remainder, so the order matters: clock 10, rateDenominator 4 and
    // clockDivider 3 give 2, 2000 and then 666.
    return ((record.clock / record.rateDenominator) * 1000U) / record.clockDivider;
}

bool VideoPixelClock::GetRatio(DisplayType_e in, DisplayType_e out, VideoTimingStandard_e inStd,
                               VideoTimingStandard_e outStd, Ratio_t& ratio)
{
    const Rate_t inRate = FrameRateOf(in);
    const Rate_t outRate = FrameRateOf(out);
    const IpmxCommon::VideoTimingInfo_t inTiming = IpmxCommon::GetVideoTimingInfo(in, inStd);
    const IpmxCommon::VideoTimingInfo_t outTiming = IpmxCommon::GetVideoTimingInfo(out, outStd);

    // Widening the first factor keeps the product in 64 bits. Output 1125 x 2200 against input
    // 2250 x 4400, both at 60/1, gives 148500000 over 594000000, reduced to 1 / 4.
    const uint64_t m = uint64_t(outRate.numerator) * inRate.denominator * outTiming.vTotal * outTiming.hTotal;
    const uint64_t n = uint64_t(inRate.numerator) * outRate.denominator * inTiming.vTotal * inTiming.hTotal;
    const uint64_t divisor = IpmxCommon::GetGreatestCommonDivisor(m, n);
    if (divisor == 0)
    {
        return false;
    }
    ratio.m = static_cast<uint32_t>(m / divisor);
    ratio.n = static_cast<uint32_t>(n / divisor);
    return true;
}
