#pragma once

#include <string>

#include "IZelHandler.h"

namespace ZEL
{
class CServerDataEngine;

// Unit-wide utilities: the group "Utility" at ".0". utilityResetSettings = 1 returns every saved
// variable to its default (with change events), rewrites the saved-values file and removes the
// applied network settings ("/var/config/save/NetworkSettings.0"). Also called directly (the reset
// key); it never writes utilityResetSettings itself.
class CUtility : public IZelHandler
{
public:
    explicit CUtility(CServerDataEngine& engine);
    ~CUtility() override;
    CUtility(const CUtility&) = delete;
    CUtility& operator=(const CUtility&) = delete;

    void ExecuteOp(COpS& ops, CTxnS& txn, CServerDataEngine& engine) override;

    // Whether a value of utilityResetSettings asks for the reset: it reads as the number 1
    // ("1", "01", "+1", "true" in any letter case; QW::Str::FromStr). The one rule for this
    // service and for the unit's own part of the reset, so that a write gets both or neither.
    static bool IsResetRequest(const std::string& value);

private:
    CServerDataEngine& m_Engine;
};
}  // namespace ZEL
