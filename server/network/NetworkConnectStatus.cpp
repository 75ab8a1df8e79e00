#include "NetworkConnectStatus.h"

#include "StandInJournal.h"

NetworkConnectStatus::NetworkConnectStatus(ZEL::CNetworkSettings& networkSettings,
                                           ZEL::CServerDataEngine& engine, QW::CSchedule& schedule,
                                           IMemAdapter& mem, PhyAdapter& phyAdapter)
    : m_Log(log4cpp::Category::getInstance("kvz.networkconnectStatus")),
      m_NetworkSettings(networkSettings),
      m_Engine(engine),
      m_Schedule(schedule),
      m_Mem(mem),
      m_PhyAdapter(phyAdapter)
{
    StandInJournal::Built(m_Log, "NetworkConnectStatus");
}

NetworkConnectStatus::~NetworkConnectStatus()
{
    StandInJournal::Destroyed(m_Log, "NetworkConnectStatus");
}
