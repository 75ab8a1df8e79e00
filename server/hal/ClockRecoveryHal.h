#pragma once

#include "IMemAdapter.h"
#include "VideoInputFpgaHal.h"
#include "VideoPixelClock.h"

#include "CMutex.h"
#include "FormatTypes.h"

#include <log4cpp/Category.hh>

#include <cstdint>

// Settings of one clock update.
struct ClockRecoveryConfig_t
{
    uint32_t adjustValue = 30;      // largest step of the programmed clock, before format scaling
    uint32_t bufferStepValue = 30;  // Hz per unit of receive-buffer drift
    uint32_t maxDiff = 6291456;     // largest accepted distance of the RTCP clock from the nominal clock
};

// Result of one clock update.
struct ClockRecoveryStatus_t
{
    uint32_t recoveryClock = 0;  // the clock now programmed
    uint32_t rtcpClock = 0;      // the RTCP clock handed in
    uint32_t bufferLevel = 0;    // current receive-buffer level

    bool operator==(const ClockRecoveryStatus_t&) const = default;
};

// Makes the output video clock of the JPEG XS receive path follow the sender: the nominal input
// pixel clock, corrected by the clock the sender reports in RTCP and by the receive-buffer drift,
// scaled by the output-to-input pixel-clock ratio and moved in limited steps, is programmed into
// the video input block's clock generator. With seamless switching on, the output runs at the
// output format's nominal clock instead.
class ClockRecoveryHal
{
public:
    static constexpr uint32_t REG_RATIO_N = 0x91a40;
    static constexpr uint32_t REG_RATIO_M = 0x91a44;
    static constexpr uint32_t REG_RATIO_LOAD = 0x91a48;
    static constexpr uint32_t REG_RATIO_IS_ONE = 0x91a4c;
    static constexpr uint32_t REG_CHANNEL_SELECT = 0x92090;
    static constexpr uint32_t REG_CHANNEL_COUNTER = 0x92094;
    static constexpr uint32_t REG_BUFFER_LEVEL = 0x9a0c8;
    static constexpr uint32_t REG_VIDEO_OUTPUT_RESET = 0x9a018;
    static constexpr uint32_t BASE_CLOCK = 148500000;
    static constexpr uint32_t REFERENCE_CLOCK = 200000000;
    static constexpr int32_t MAX_FREQ_ADJUST = 200;
    static constexpr uint64_t RESET_HOLD_MS = 200;

    ClockRecoveryHal(IMemAdapter& mem, VideoInputFpgaHal& videoInput);

    // Reads the buffer drift (upper level of a second read minus lower level of a first), keeps
    // it clamped to +-200 for the next update, and returns its magnitude before clamping.
    uint32_t UpdateFreqAdjustValue();
    // True when the receive channel's counter is above 10 (a stream arrives).
    bool CheckInputValid(uint32_t channel);
    // Programs the output-to-input pixel-clock ratio; a pair of formats with no ratio keeps the
    // last one.
    void SetRcvClockRatio(DisplayType_e in, DisplayType_e out, VideoTimingStandard_e inStd,
                          VideoTimingStandard_e outStd);
    // Holds the video output in reset for 200 ms (blocks the caller).
    void ResetVideoOutput();
    // One clock update; `configure` marks the first update after a (re)configuration.
    ClockRecoveryStatus_t CheckUpdateVideoInput(bool configure, ClockRecoveryConfig_t config,
                                                bool formatChanged, VideoTimingStandard_e inStd,
                                                VideoTimingStandard_e outStd, uint32_t rtcpClock,
                                                Enable_e seamless);
    // Takes new formats and seamless state, programs the ratio and makes the first update with the
    // default settings; the output is reset when the output format or the seamless state changed,
    // or seamless switching is off.
    ClockRecoveryStatus_t ConfigClockByVideoFormat(uint32_t ignored, DisplayType_e in, DisplayType_e out,
                                                   VideoTimingStandard_e inStd, VideoTimingStandard_e outStd,
                                                   uint32_t rtcpClock, Enable_e seamless);
    // The larger over the smaller, rounded half up; 0 when either is 0.
    static uint32_t GetClockScaleFactor(uint32_t a, uint32_t b);
    // The step limit scaled by the output format: unchanged above 52, halved for 40-52, a third
    // for 16-39, a quarter below 16.
    static uint32_t GetClockAdjustValue(DisplayType_e format, uint32_t value);

private:
    // Loads T into the clock generator with the divider that brings it nearest 148.5 MHz.
    void ProgramClock(uint32_t clock);

    log4cpp::Category& m_Log;
    IMemAdapter& m_Mem;
    VideoInputFpgaHal& m_VideoInput;
    int32_t m_FreqAdjustValue = 0;
    uint32_t m_LastClockFreq = 0;
    int32_t m_LastFreqDifference = 0;
    DisplayType_e m_InputFormat = DISPLAY_TYPE_NONE;
    DisplayType_e m_OutputFormat = DISPLAY_TYPE_NONE;
    Enable_e m_Seamless = Enable_e(0);
    VideoPixelClock::Ratio_t m_Ratio{1, 1};
    // Guards the state and keeps each register series whole; taken before the video input block's
    // lock and the window's.
    QW::CMutex m_Mutex{"ClockRecoveryHal"};
};
