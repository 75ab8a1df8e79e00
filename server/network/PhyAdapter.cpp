#include "PhyAdapter.h"

#include "CYt8521SControlHal.h"

#include "COid.h"
#include "CParam.h"

PhyAdapter::PhyAdapter(ZEL::CServerDataEngine& engine, QW::CSchedule& schedule)
    : PhyAdapter(engine, schedule, nullptr)
{
}

PhyAdapter::PhyAdapter(ZEL::CServerDataEngine& engine, QW::CSchedule& schedule,
                       std::shared_ptr<PhyControlHal> yt8521s)
    : m_Engine(engine), m_Schedule(schedule), m_Log(log4cpp::Category::getInstance("kvz.phyadapter"))
{
    m_Log.debug("PhyAdapter:: %s", "PhyAdapter");
    if (yt8521s)
    {
        m_PhyHals[DriverKey(PHY_TYPE_YT8521S)] = std::move(yt8521s);
    }
    Initialize(DefaultTable());
}

std::vector<PhyAdapter::PhyInfo_t> PhyAdapter::DefaultTable()
{
    return {
        {"eth0", ETH_TYPE_ETH0, 3, PHY_TYPE_YT8521S},
        {"eth1", ETH_TYPE_ETH0, 5, PHY_TYPE_YT8521S},
        {"eth2", ETH_TYPE_ETH0, 1, PHY_TYPE_YT8521S},
    };
}

std::string PhyAdapter::DriverKey(uint32_t phyType) { return ZEL::COid(phyType, phyType).OidStr(); }

void PhyAdapter::Initialize(const std::vector<PhyInfo_t>& table)
{
    if (table.empty())
    {
        return;
    }
    m_PhyInfos.clear();
    for (const PhyInfo_t& row : table)
    {
        const std::string key = DriverKey(row.phyType);
        if (row.phyType == PHY_TYPE_YT8521S && m_PhyHals.find(key) == m_PhyHals.end())
        {
            m_PhyHals[key] = std::make_shared<CYt8521SControlHal>();
        }
        m_PhyInfos.push_back(row);
    }
}

PhyControlHal* PhyAdapter::DriverFor(uint32_t phyType) const
{
    const auto found = m_PhyHals.find(DriverKey(phyType));
    return found == m_PhyHals.end() ? nullptr : found->second.get();
}

void PhyAdapter::Forward(const PhyInfo_t& row, LinkSpeed_e& speed, LinkStatus_e& status, Duplex_e& duplex) const
{
    if (PhyControlHal* driver = DriverFor(row.phyType))
    {
        driver->GetLinkStatus(row.ethType, row.phyAddress, speed, status, duplex);
    }
}

void PhyAdapter::GetLinkStatus(const std::string& name, LinkSpeed_e& speed, LinkStatus_e& status, Duplex_e& duplex)
{
    for (const PhyInfo_t& row : m_PhyInfos)
    {
        if (row.name == name)
        {
            Forward(row, speed, status, duplex);
            return;
        }
    }
}

void PhyAdapter::GetLinkStatus(EthType_e ethType, unsigned int phyAddress, LinkSpeed_e& speed,
                               LinkStatus_e& status, Duplex_e& duplex)
{
    for (const PhyInfo_t& row : m_PhyInfos)
    {
        if (row.ethType == ethType && row.phyAddress == phyAddress)
        {
            Forward(row, speed, status, duplex);
            return;
        }
    }
}

uint32_t PhyAdapter::GetPhyType(EthType_e ethType, unsigned int phyAddress) const
{
    for (const PhyInfo_t& row : m_PhyInfos)
    {
        if (row.ethType == ethType && row.phyAddress == phyAddress)
        {
            return row.phyType;
        }
    }
    return 0;
}

void PhyAdapter::HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                             const std::string& newValue, const ZEL::CParam&)
{
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s inst %s oldVal %s newVal %s", "HandleEvent", label.c_str(),
                    inst.OidStr().c_str(), oldValue.c_str(), newValue.c_str());
}
