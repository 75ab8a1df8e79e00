#include "TestModeController.h"

#include "StandInJournal.h"

TestModeController::TestModeController(const ZEL::COid& inst, ZEL::CZelServer& server,
                                       QW::CSchedule& schedule, IpmxFpgaHal& ipmxFpgaHal)
    : m_Log(log4cpp::Category::getInstance("kvz.testmodeController")),
      m_Inst(inst),
      m_Server(server),
      m_Schedule(schedule),
      m_IpmxFpgaHal(ipmxFpgaHal)
{
    StandInJournal::Built(m_Log, "TestModeController");
}

TestModeController::~TestModeController()
{
    StandInJournal::Destroyed(m_Log, "TestModeController");
}
