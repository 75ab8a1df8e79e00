#pragma once

#include "IZelHandler.h"

namespace ZEL
{
class CServerDataEngine;

// Unit-wide utilities: the group "Utility" at ".0". utilityResetSettings = "1" returns every saved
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

private:
    CServerDataEngine& m_Engine;
};
}  // namespace ZEL
