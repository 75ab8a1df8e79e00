#pragma once

#include <string>

#include "IZelHandler.h"

namespace ZEL
{
class CServerDataEngine;

// The date and time settings of the unit: the group "DateTime" at ".0" with datetimeTimeZone, the
// zone's name under "/etc/zoneinfo/" (saved, "UTC" by default). The service keeps the setting;
// the unit's root applies it. A client's zone must name a zone file there.
class CDateTime : public IZelHandler
{
public:
    enum Feature_e : unsigned
    {
        FEATURE_TIME_ZONE = 1u << 0
    };

    static constexpr const char* ZONEINFO_DIR = "/etc/zoneinfo/";

    // features: the Feature_e bits to offer; the root passes every bit set.
    CDateTime(CServerDataEngine& engine, unsigned features);
    ~CDateTime() override;
    CDateTime(const CDateTime&) = delete;
    CDateTime& operator=(const CDateTime&) = delete;

    void ExecuteOp(COpS& ops, CTxnS& txn, CServerDataEngine& engine) override;

    unsigned GetFeatures() const { return m_Features; }
    // True when zone is a relative zone name ("Europe/London") naming a regular file under
    // ZONEINFO_DIR; otherwise why says what is wrong.
    static bool IsValidZone(const std::string& zone, std::string& why);

private:
    CServerDataEngine& m_Engine;
    const unsigned m_Features;
};
}  // namespace ZEL
