#pragma once

#include <log4cpp/Category.hh>

class IMemAdapter;
class PhyAdapter;

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CNetworkSettings;
class CServerDataEngine;
}  // namespace ZEL

// Stand-in of the per-port connection status: keeps its arguments and journals its life
// (StandInJournal); the status list and its poll come later.
class NetworkConnectStatus
{
public:
    NetworkConnectStatus(ZEL::CNetworkSettings& networkSettings, ZEL::CServerDataEngine& engine,
                         QW::CSchedule& schedule, IMemAdapter& mem, PhyAdapter& phyAdapter);
    ~NetworkConnectStatus();
    NetworkConnectStatus(const NetworkConnectStatus&) = delete;
    NetworkConnectStatus& operator=(const NetworkConnectStatus&) = delete;

private:
    log4cpp::Category& m_Log;
    [[maybe_unused]] ZEL::CNetworkSettings& m_NetworkSettings;
    [[maybe_unused]] ZEL::CServerDataEngine& m_Engine;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    [[maybe_unused]] IMemAdapter& m_Mem;
    [[maybe_unused]] PhyAdapter& m_PhyAdapter;
};
