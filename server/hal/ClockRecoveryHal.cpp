/*
 * Derives the output pixel clock from the input format and steers it through small corrections.
 * ConfigClockByVideoFormat stores the formats and the ratio, then runs the first
 * CheckUpdateVideoInput; later updates with configure false build on that state and on the drift
 * last stored by UpdateFreqAdjustValue. ProgramClock records each clock it loads, and the next
 * update measures its step from that record. The locking methods call one another, so the mutex
 * must let its owning thread lock it again.
 */
#include "ClockRecoveryHal.h"

#include "RegisterSequence.h"

#include <algorithm>

namespace
{
// The first update after a configuration always runs with these, whatever the supervisor's
// settings are.
constexpr ClockRecoveryConfig_t kConfigureSettings{30, 30, 6291456};

// Widened before negation, because the most negative int32_t has no positive counterpart in 32
// bits.
uint32_t Magnitude(int32_t value)
{
    return static_cast<uint32_t>(value < 0 ? -int64_t(value) : int64_t(value));
}
}  // namespace

ClockRecoveryHal::ClockRecoveryHal(IMemAdapter& mem, VideoInputFpgaHal& videoInput)
    : m_Log(log4cpp::Category::getInstance("korvalen.clockrecoveryfpgahal")),
      m_Mem(mem),
      m_VideoInput(videoInput)
{
}

uint32_t ClockRecoveryHal::UpdateFreqAdjustValue()
{
    QW::CMutex::Guard guard(m_Mutex);
    const uint32_t first = m_Mem.Read(REG_BUFFER_LEVEL);
    const uint32_t second = m_Mem.Read(REG_BUFFER_LEVEL);
    const int32_t drift = int32_t(second >> 16) - int32_t(first & 0xffffU);
    // Only the stored value is clamped: a drift of -350 is kept as -200 but returned as 350.
    m_FreqAdjustValue = std::clamp(drift, -MAX_FREQ_ADJUST, MAX_FREQ_ADJUST);
    return Magnitude(drift);
}

bool ClockRecoveryHal::CheckInputValid(uint32_t channel)
{
    QW::CMutex::Guard guard(m_Mutex);
    // The lock spans the channel selection and the counter read, so another thread using this
    // object cannot switch channels in between. A count of 10 is still invalid, 11 is valid.
    return RegisterSequence::ReadSelected(m_Mem, REG_CHANNEL_SELECT, channel, REG_CHANNEL_COUNTER) > 10;
}

void ClockRecoveryHal::SetRcvClockRatio(DisplayType_e in, DisplayType_e out, VideoTimingStandard_e inStd,
                                        VideoTimingStandard_e outStd)
{
    QW::CMutex::Guard guard(m_Mutex);
    VideoPixelClock::GetRatio(in, out, inStd, outStd, m_Ratio);  // no ratio: the last one stays
    m_Log.info("%s() inputFormat:%u outputFormat:%u ratioM:%u ratioN:%u", "SetRcvClockRatio", in, out,
               m_Ratio.m, m_Ratio.n);
    // Both halves of the ratio are written before the strobe, so the load finds a matching pair.
    m_Mem.Write(REG_RATIO_N, m_Ratio.n);
    m_Mem.Write(REG_RATIO_M, m_Ratio.m);
    RegisterSequence::Strobe(m_Mem, REG_RATIO_LOAD);
    m_Mem.Write(REG_RATIO_IS_ONE, m_Ratio.m == m_Ratio.n ? 1 : 0);
}

void ClockRecoveryHal::ResetVideoOutput()
{
    QW::CMutex::Guard guard(m_Mutex);
    RegisterSequence::Pulse(m_Mem, REG_VIDEO_OUTPUT_RESET, RESET_HOLD_MS);
}

ClockRecoveryStatus_t ClockRecoveryHal::CheckUpdateVideoInput(bool configure, ClockRecoveryConfig_t config,
                                                              bool formatChanged, VideoTimingStandard_e inStd,
                                                              VideoTimingStandard_e outStd,
                                                              uint32_t rtcpClock, Enable_e seamless)
{
    QW::CMutex::Guard guard(m_Mutex);
    const uint32_t nominal = VideoPixelClock::GetNominalClock(m_InputFormat, inStd);
    const uint32_t limit = GetClockAdjustValue(m_OutputFormat, config.adjustValue);
    // The 64-bit product keeps the drift's sign: 30 Hz per unit and a drift of -3 give -90 Hz. A
    // configuration ignores the drift stored earlier.
    const int32_t adjust = configure ? 0 : int32_t(int64_t(config.bufferStepValue) * m_FreqAdjustValue);

    // The base clock: the RTCP clock while it stays near the nominal one (its distance is then
    // remembered), else the nominal clock moved by the last accepted distance.
    uint32_t base = 0;
    if (rtcpClock != 0)
    {
        // The unsigned difference read as signed gives the direction: 148499900 against 148500000
        // is -100.
        const int32_t difference = int32_t(rtcpClock - nominal);
        if (Magnitude(difference) <= config.maxDiff)
        {
            m_LastFreqDifference = difference;
            base = rtcpClock + uint32_t(adjust);
        }
        else
        {
            // Negative corrections wrap as unsigned values, and the modulo 2^32 addition then
            // subtracts them.
            base = nominal + uint32_t(m_LastFreqDifference) + uint32_t(adjust);
        }
    }
    else
    {
        // Without an RTCP clock the remembered distance is dropped, so a later outlier cannot
        // bring it back.
        m_LastFreqDifference = 0;
        base = nominal + uint32_t(adjust);
    }
    const int32_t difference = m_LastFreqDifference;
    // The product needs 64 bits; 148500000 times a ratioM of just 29 already exceeds 32.
    uint32_t adjusted = m_Ratio.n == 0 ? 0 : uint32_t((uint64_t(base) * m_Ratio.m) / m_Ratio.n);

    uint32_t target = adjusted;
    if (seamless == ENABLE_ON)
    {
        adjusted = VideoPixelClock::GetNominalClock(m_OutputFormat, outStd);
        target = adjusted;
    }
    else if (!(configure && (formatChanged || seamless == ENABLE_OFF)))
    {
        // Follow in limited steps, but take a jump beyond 6/10000 of the nominal clock at once.
        const uint32_t step = Magnitude(int32_t(m_LastClockFreq - adjusted));
        // For a nominal clock of 148500000 the threshold is 6 * 14850 = 89100 Hz. Beyond it the
        // target stays at the full adjusted clock.
        if (step > 6 * (nominal / 10000))
        {
            m_Log.error(
                "%s() Error state - big clock diff. rcvClockFreq:%u rtcpVideoClock:%u freqDifference:%d "
                "freqAdjustValue:%d adjustClock:%u adjustClockLimited:%u m_LastClockFreq:%u",
                "CheckUpdateVideoInput", nominal, rtcpClock, difference, adjust, adjusted, target,
                m_LastClockFreq);
        }
        else if (step > limit)
        {
            // Later updates cover the remaining distance: from 148500000 towards 148500040 with a
            // limit of 10, this one stops at 148500010.
            target = m_LastClockFreq <= adjusted ? m_LastClockFreq + limit : m_LastClockFreq - limit;
        }
    }

    // An unchanged clock is not loaded again, except on a configuration, which always programs the
    // generator.
    if (configure || target != m_LastClockFreq)
    {
        ProgramClock(target);
    }
    if (configure)
    {
        m_Log.info(
            "%s() rcvClockFreq:%u rtcpVideoClock:%u freqDifference:%d freqAdjustValue:%d adjustClock:%u "
            "adjustClockLimited:%u",
            "CheckUpdateVideoInput", nominal, rtcpClock, difference, adjust, adjusted, target);
        if (formatChanged || seamless == ENABLE_OFF)
        {
            // Runs after the new clock is programmed, so the output leaves reset on it. The mutex
            // stays held for the whole wait, blocking the other locking methods.
            ResetVideoOutput();
        }
    }
    return {m_LastClockFreq, rtcpClock, m_Mem.Read(REG_BUFFER_LEVEL) >> 16};
}

ClockRecoveryStatus_t ClockRecoveryHal::ConfigClockByVideoFormat(uint32_t ignored, DisplayType_e in,
                                                                 DisplayType_e out,
                                                                 VideoTimingStandard_e inStd,
                                                                 VideoTimingStandard_e outStd,
                                                                 uint32_t rtcpClock, Enable_e seamless)
{
    (void)ignored;
    QW::CMutex::Guard guard(m_Mutex);
    // Must be evaluated before the members below are overwritten. A new input format or timing
    // standard alone does not count as a change.
    const bool changed = out != m_OutputFormat || seamless != m_Seamless || seamless == ENABLE_OFF;
    m_InputFormat = in;
    m_OutputFormat = out;
    m_Seamless = seamless;
    // The ratio has to be in place first, since the update scales its base clock with m_Ratio.
    SetRcvClockRatio(in, out, inStd, outStd);
    return CheckUpdateVideoInput(true, kConfigureSettings, changed, inStd, outStd, rtcpClock, seamless);
}

uint32_t ClockRecoveryHal::GetClockScaleFactor(uint32_t a, uint32_t b)
{
    if (a == 0 || b == 0)
    {
        return 0;
    }
    const uint32_t larger = std::max(a, b);
    const uint32_t smaller = std::min(a, b);
    const uint32_t quotient = larger / smaller;
    // Doubling the remainder in 64 bits avoids overflow. For 148500000 and 27000000 the quotient
    // is 5 and the remainder 13500000, exactly half, so the result is 6.
    return 2 * uint64_t(larger % smaller) >= smaller ? quotient + 1 : quotient;
}

// Integer division truncates: a value of 30 becomes 15, 10 or 7 in the three scaled ranges.
uint32_t ClockRecoveryHal::GetClockAdjustValue(DisplayType_e format, uint32_t value)
{
    if (format > 52)
    {
        return value;
    }
    if (format >= 40)
    {
        return value / 2;
    }
    if (format >= 16)
    {
        return value / 3;
    }
    return value / 4;
}

void ClockRecoveryHal::ProgramClock(uint32_t clock)
{
    if (clock == 0)
    {
        m_VideoInput.SetJpegVideoClock(0, REFERENCE_CLOCK, 0);
    }
    else
    {
        // A clock of 74250000 gets divider 2, so 148500000 is passed on together with that
        // divider.
        const uint32_t divider = GetClockScaleFactor(BASE_CLOCK, clock);
        m_VideoInput.SetJpegVideoClock(divider * clock, REFERENCE_CLOCK, divider);
    }
    // Recorded for zero as well, so the next update compares against what was really loaded.
    m_LastClockFreq = clock;
}
