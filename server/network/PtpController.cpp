#include "PtpController.h"

#include "FpgaMemAdapter.h"
#include "StandInJournal.h"

PtpController::PtpController(ZEL::CZelServer& server, QW::CSchedule& schedule)
    : m_Log(log4cpp::Category::getInstance("kvz.ptpController")),
      m_Server(server),
      m_Schedule(schedule),
      m_PtpControl(*FpgaMemAdapter::Instance())
{
    StandInJournal::Built(m_Log, "PtpController");
}

PtpController::~PtpController()
{
    StandInJournal::Destroyed(m_Log, "PtpController");
}
