#pragma once

#include <cstdint>

#include <log4cpp/Category.hh>

#include "CMutex.h"
#include "COid.h"
#include "FormatTypes.h"

class ClockRecoveryHal;

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CZelServer;
}

// Stand-in of the clock recovery supervisor: keeps its arguments and the format it is told, and
// journals its life and those calls (StandInJournal); the supervision comes later.
class ClockRecovery
{
public:
    ClockRecovery(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                  ClockRecoveryHal& clockRecoveryHal);
    ~ClockRecovery();
    ClockRecovery(const ClockRecovery&) = delete;
    ClockRecovery& operator=(const ClockRecovery&) = delete;

    void AdjustClock(DisplayType_e displayType, VideoTimingStandard_e timingStandard, uint32_t value);

private:
    log4cpp::Category& m_Log;
    ZEL::COid m_Inst;
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    [[maybe_unused]] ClockRecoveryHal& m_ClockRecoveryHal;
    QW::CMutex m_FormatMutex;  // guards the three values below
    DisplayType_e m_DisplayType = DisplayType_e(0);
    VideoTimingStandard_e m_TimingStandard = VideoTimingStandard_e(0);
    uint32_t m_Value = 0;
};
