#pragma once

#include <log4cpp/Category.hh>

#include "CYt8521SControlHal.h"

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CServerDataEngine;
}

// Stand-in of the Ethernet PHY poller of "eth0", "eth1" and "eth2": keeps its arguments, holds
// the driver of the unit's PHYs and journals its life (StandInJournal); the poll comes later.
class PhyAdapter
{
public:
    PhyAdapter(ZEL::CServerDataEngine& engine, QW::CSchedule& schedule);
    ~PhyAdapter();
    PhyAdapter(const PhyAdapter&) = delete;
    PhyAdapter& operator=(const PhyAdapter&) = delete;

private:
    log4cpp::Category& m_Log;
    [[maybe_unused]] ZEL::CServerDataEngine& m_Engine;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    CYt8521SControlHal m_Yt8521sControlHal;
};
