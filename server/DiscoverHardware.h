#pragma once

#include "SystemConfig.h"

#include "IZelHandler.h"

#include <string>

namespace log4cpp
{
class Category;
}
namespace ZEL
{
class CServerDataEngine;
}

// What the unit is made of: the model table, the hardware table and the unit's serial number and
// compliance status (whether the installed software, the unit and its first board belong
// together). Everything is discovered once, when the object is made. It owns its containers only;
// operations on them get the framework's default handling.
class DiscoverHardware : public ZEL::IZelHandler
{
public:
    static constexpr char MODELS_FILE[] = "/usr/share/oem/models.json";
    static constexpr char VERSION_FILE[] = "/rfs/active/etc/version";

    enum UnitCompliance_e : uint32_t
    {
        UNIT_COMPLIANT = 1,
        UNIT_PRODUCT_MISMATCH = 2,  // the software's product id and the unit's are not compatible
        UNIT_BOARD_MISMATCH = 3,    // the product ids are, but the first board does not fit the software
    };

    // Creates the containers and fills them.
    explicit DiscoverHardware(ZEL::CServerDataEngine& engine);
    ~DiscoverHardware() override;

    DiscoverHardware(const DiscoverHardware&) = delete;
    DiscoverHardware& operator=(const DiscoverHardware&) = delete;

    // The unit's model from the installed software's product id; the base edition is "K-TRV-4".
    // Reads the version file on each call.
    std::string GetUnitModel() const;

    void SetUnitSerial();
    void UpdateHardwareTable();
    void UpdateModelTable();
    void SetUnitComplianceStatus();
    // The four steps above again.
    void Initialize();
    // Option cards are not discovered: nothing to do.
    void DiscoverOptionCards();

private:
    std::string GetSoftwareProductId() const;

    SystemConfig m_SystemConfig;
    ZEL::CServerDataEngine& m_Engine;
    log4cpp::Category& m_Log;
};
