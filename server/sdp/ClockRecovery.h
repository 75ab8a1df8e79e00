#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <log4cpp/Category.hh>

#include "COid.h"
#include "CSchedule.h"
#include "CUncopyable.h"
#include "ClockRecoveryHal.h"
#include "FormatTypes.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// Supervises the receiver's video clock recovery: tells the clock-recovery hardware which format
// arrives and which leaves, steps a small state machine on every RTCP status report (clear the
// statistics, wait for a stream, one report of delay, then measure on every report), and
// publishes the current, smallest and largest recovery clock, RTCP clock and buffer level of the
// group "ClockRecovery" every 2000 ms.
//
// The RTCP reports, the commits and the publication run on the schedule; the framework's threads
// only store single values and post the commit, so every value they share with the schedule is
// an atomic.
class ClockRecovery : public ZEL::IManagedEventSink, public ZEL::IZelHandler, public QW::CUncopyable
{
public:
    static constexpr uint32_t STATUS_PERIOD_MS = 2000;
    // State 1 goes on once the receive channel of either group's video counts a stream.
    static constexpr uint32_t FIRST_VIDEO_CHANNEL = 0;
    static constexpr uint32_t SECOND_VIDEO_CHANNEL = 3;

    ClockRecovery(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                  ClockRecoveryHal& clockRecoveryHal);
    ~ClockRecovery() override;

    // The RTCP status of the received video: format, timing standard and the clock it reports.
    void AdjustClock(DisplayType_e format, VideoTimingStandard_e timingStandard, uint32_t rtcpClock);

    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;
    // The three settings in use; null for any other label.
    ZEL::CParam GetVolatileVal(const std::string& label, const ZEL::COid& inst,
                               ZEL::CServerDataEngine& engine) const override;

    // The state machine's state, 0 to 3.
    uint32_t GetState() const { return m_State; }

private:
    void UpdateVars();
    void PostCommit();
    void CommitConfig();
    void ConfigClockRecovery();
    void UpdateClockStatus(const ClockRecoveryStatus_t& status);
    void UpdateStatus();
    void ClearStatistics();
    uint32_t ReadNumber(const std::string& label, const ZEL::COid& inst) const;

    log4cpp::Category& m_Log;
    ZEL::CZelServer& m_Server;
    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule& m_Schedule;
    ClockRecoveryHal& m_ClockRecoveryHal;
    ZEL::COid m_Inst;
    QW::CSchedule::CEvent m_StatusEvent;  // the schedule's alone
    QW::CSchedule::CEvent m_CommitEvent;  // guarded by m_CommitMutex
    QW::CMutex m_CommitMutex;

    // The clock configuration and the settings, shared with the framework's threads.
    std::atomic<uint32_t> m_InputFormat{DISPLAY_TYPE_3840x2160P_6000};
    std::atomic<uint32_t> m_OutputFormat{DISPLAY_TYPE_3840x2160P_6000};
    std::atomic<uint32_t> m_InputTimingStandard{0};
    std::atomic<uint32_t> m_OutputTimingStandard{0};
    std::atomic<uint32_t> m_SeamlessState{0};
    std::atomic<uint32_t> m_RtcpClock{0};
    std::atomic<uint32_t> m_AdjustValue{30};
    std::atomic<uint32_t> m_BufferStepValue{30};
    std::atomic<uint32_t> m_MaxDiff{0x600000};
    std::atomic<bool> m_Changed{true};
    std::atomic<bool> m_Clear{false};

    // Stepped on the schedule only; atomic so that others may look.
    std::atomic<uint32_t> m_State{0};
    // The schedule's alone.
    ClockRecoveryStatus_t m_Current;
    ClockRecoveryStatus_t m_Max;
    ClockRecoveryStatus_t m_Min{0xffffffff, 0xffffffff, 0xffffffff};
};
