#include "KorvalenServer.h"

#include <climits>

#include "CServerOpts.h"
#include "CThread.h"

namespace
{
const ZEL::COid UNIT_INST(".0");
}

KorvalenServer::KorvalenServer(ZEL::CServerOpts& opts)
    : m_Log(log4cpp::Category::getInstance("kvz.KorvalenServer")),
      m_Schedule(),
      m_ScheduleThread(),
      m_Server(opts),
      m_DateTime(BuildScheduleThread(), UINT_MAX),
      m_NetworkSettings(m_Server, m_Schedule, QW::CIpAddress("10.0.0.61"), std::list<std::string>(),
                        std::list<std::string>()),
      m_Security(m_Server.GetDataEngine()),
      m_Utility(m_Server.GetDataEngine())
{
    // The unit-wide variables, the hardware-access objects and the controllers are built here,
    // before the server starts, as their parts are added.
    StartServer();
}

KorvalenServer::~KorvalenServer()
{
    // Nothing queued on the root schedule may run once members start to go.
    m_ScheduleThread->Cancel();
    // The controllers and hardware-access objects are destroyed here, in reverse order, as their
    // parts are added.
    m_Server.Stop();
}

ZEL::CServerDataEngine& KorvalenServer::BuildScheduleThread()
{
    m_ScheduleThread = std::make_unique<ZEL::CDbThread>(
        m_Server.GetDataEngine(), QW::MakeFunctor(&m_Schedule, &QW::CSchedule::ProcessSchedule),
        QW::CThread::GetPriority());
    // Cancel wakes the thread from its wait for the next event.
    m_ScheduleThread->SetCancelHook(QW::MakeFunctor(&m_Schedule, &QW::CSchedule::Wake));
    return m_Server.GetDataEngine();
}

void KorvalenServer::StartServer()
{
    m_Server.StartServer();
    m_Server.AddVersion("ZEL", "ZEL", "korvalen.r8984", "");
    m_Server.AddVersion("ZELSVN", "ZEL SVN#", "b'8984'", "");
    m_Log.debug("Listen for clients");
    m_Server.StartListening();
    m_ScheduleThread->Run();
    Publish("unitServerStatus", UNIT_INST, "1");
    Publish("unitStatus", UNIT_INST, std::to_string(m_UnitStatus));
}

void KorvalenServer::Publish(const std::string& label, const ZEL::COid& inst, const std::string& value)
{
    m_Server.GetDataEngine().UpdateVar(label, inst, value, false, ZEL::CParam(ZEL::CParam::PT_NULL), true);
}

void KorvalenServer::HandleEvent(const std::string&, const ZEL::COid&, const std::string&, const std::string&,
                                 const ZEL::CParam&)
{
    // The root subscribes to the unit-wide variables it watches once they are added; until then
    // no subscription leads here.
}
