#pragma once

#include "IManagedEventSink.h"
#include "PhyControlHal.h"

#include <log4cpp/Category.hh>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QW
{
class CSchedule;
}
namespace ZEL
{
class CServerDataEngine;
}

// Which PHY serves each Ethernet port, where it answers on which MDIO bus and which driver reads
// it; answers a port's link state by name, and stands as a PHY driver itself by forwarding to the
// driver of the PHY concerned. Copies share the drivers.
class PhyAdapter : public ZEL::IManagedEventSink, public PhyControlHal
{
public:
    static constexpr uint32_t PHY_TYPE_YT8521S = 1;

    struct PhyInfo_t
    {
        std::string name;
        EthType_e ethType;
        uint32_t phyAddress;
        uint32_t phyType;
    };

    // The three ports, all on the first controller's MDIO bus; creates the YT8521S driver.
    PhyAdapter(ZEL::CServerDataEngine& engine, QW::CSchedule& schedule);
    // The same ports, read by the given driver of the YT8521S (tests); no driver is created.
    PhyAdapter(ZEL::CServerDataEngine& engine, QW::CSchedule& schedule, std::shared_ptr<PhyControlHal> yt8521s);
    PhyAdapter(const PhyAdapter&) = default;
    PhyAdapter& operator=(const PhyAdapter&) = delete;
    ~PhyAdapter() override = default;

    // Loads the port table and creates the drivers still missing; an empty table changes nothing.
    void Initialize(const std::vector<PhyInfo_t>& table);

    // The link of the port called `name` (exact); the outputs are written only when a driver answers.
    void GetLinkStatus(const std::string& name, LinkSpeed_e& speed, LinkStatus_e& status, Duplex_e& duplex);
    void GetLinkStatus(EthType_e ethType, unsigned int phyAddress, LinkSpeed_e& speed, LinkStatus_e& status,
                       Duplex_e& duplex) override;

    // The kind of the first row at (ethType, phyAddress); 0 when there is none.
    uint32_t GetPhyType(EthType_e ethType, unsigned int phyAddress) const;

    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;

    const std::vector<PhyInfo_t>& PortTable() const { return m_PhyInfos; }

private:
    static std::vector<PhyInfo_t> DefaultTable();
    static std::string DriverKey(uint32_t phyType);
    PhyControlHal* DriverFor(uint32_t phyType) const;
    void Forward(const PhyInfo_t& row, LinkSpeed_e& speed, LinkStatus_e& status, Duplex_e& duplex) const;

    // Kept as built; no operation uses them.
    [[maybe_unused]] ZEL::CServerDataEngine& m_Engine;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    // One driver per PHY kind, keyed by the kind's instance text; shared by copies.
    std::map<std::string, std::shared_ptr<PhyControlHal>> m_PhyHals;
    std::vector<PhyInfo_t> m_PhyInfos;
    log4cpp::Category& m_Log;
};
