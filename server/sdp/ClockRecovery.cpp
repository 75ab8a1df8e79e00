#include "ClockRecovery.h"

#include "StandInJournal.h"

ClockRecovery::ClockRecovery(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                             ClockRecoveryHal& clockRecoveryHal)
    : m_Log(log4cpp::Category::getInstance("kvz.clockrecovery")),
      m_Inst(inst),
      m_Server(server),
      m_Schedule(schedule),
      m_ClockRecoveryHal(clockRecoveryHal)
{
    StandInJournal::Built(m_Log, "ClockRecovery");
}

ClockRecovery::~ClockRecovery()
{
    StandInJournal::Destroyed(m_Log, "ClockRecovery");
}

void ClockRecovery::AdjustClock(DisplayType_e displayType, VideoTimingStandard_e timingStandard,
                                uint32_t value)
{
    StandInJournal::Called(m_Log, "ClockRecovery", "AdjustClock");
    QW::CMutex::Guard guard(m_FormatMutex);
    m_DisplayType = displayType;
    m_TimingStandard = timingStandard;
    m_Value = value;
}
