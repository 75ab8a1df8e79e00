#include "ProcessingController.h"

#include "FpgaMemAdapter.h"

ProcessingController::ProcessingController(const ZEL::COid& inst, ZEL::CZelServer& server,
                                           QW::CSchedule& schedule, MipiControlHal& mipiControlHal,
                                           IpmxFpgaHal& ipmxFpgaHal, Lt86121exControlHal& lt86121exControlHal)
    : m_Log(log4cpp::Category::getInstance("kvz.processingcontroller")),
      m_Inst(inst),
      m_Server(server),
      m_Schedule(schedule),
      m_MipiControlHal(mipiControlHal),
      m_IpmxFpgaHal(ipmxFpgaHal),
      m_Lt86121exControlHal(lt86121exControlHal),
      m_VpssController(*FpgaMemAdapter::Instance()),
      m_OsdControl(m_Log, "ProcessingController", "OsdControl")
{
    StandInJournal::Built(m_Log, "ProcessingController");
}

ProcessingController::~ProcessingController()
{
    StandInJournal::Destroyed(m_Log, "ProcessingController");
}

void ProcessingController::SubscribeOsdControl(const QW::CFunctor<void(bool)>& functor)
{
    m_OsdControl.Subscribe(functor);
}

void ProcessingController::UnsubscribeOsdControl(const QW::CFunctor<void(bool)>& functor)
{
    m_OsdControl.Unsubscribe(functor);
}

void ProcessingController::UpdateConfigVars(std::map<std::string, uint32_t> vars)
{
    StandInJournal::Called(m_Log, "ProcessingController", "UpdateConfigVars");
    QW::CMutex::Guard guard(m_ConfigMutex);
    m_ConfigVars = std::move(vars);
}
