#include "EdidController.h"

#include "StandInJournal.h"

EdidController::EdidController(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                               Lt8668sxControlHal& lt8668sxControlHal,
                               Lt9611uxcControlHal& lt9611uxcControlHal)
    : m_Log(log4cpp::Category::getInstance("kvz.edidController")),
      m_Inst(inst),
      m_Server(server),
      m_Schedule(schedule),
      m_Lt8668sxControlHal(lt8668sxControlHal),
      m_Lt9611uxcControlHal(lt9611uxcControlHal)
{
    StandInJournal::Built(m_Log, "EdidController");
}

EdidController::~EdidController()
{
    StandInJournal::Destroyed(m_Log, "EdidController");
}

void EdidController::ApplyEdid(const std::string&)
{
    StandInJournal::Called(m_Log, "EdidController", "ApplyEdid");
}
