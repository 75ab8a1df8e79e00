#include "CUtility.h"

#include <log4cpp/Category.hh>

#include "CFs.h"
#include "CNetworkSettings.h"
#include "COpS.h"
#include "CServerDataEngine.h"
#include "Str.h"
#include "CTxnS.h"

namespace ZEL
{
CUtility::CUtility(CServerDataEngine& engine) : m_Engine(engine)
{
    m_Engine.CreateGroup("Utility", COid(".0"), this);
}

CUtility::~CUtility()
{
    m_Engine.UnregisterHandler(this);
}

void CUtility::ExecuteOp(COpS& ops, CTxnS& txn, CServerDataEngine& engine)
{
    if (ops.Label() != "utilityResetSettings" || !IsResetRequest(ops.Value().ToString()))
    {
        return;
    }
    log4cpp::Category::getInstance("zel.utility").notice("stored settings reset to their defaults (by %s)",
                                                          txn.Requester().empty() ? "the unit" : txn.Requester().c_str());
    engine.ResetSavedToDefaults();
    QW::CFs::DelFile(CNetworkSettings::SAVE_FILE);
    ops.MarkExecuted(true);
}

bool CUtility::IsResetRequest(const std::string& value)
{
    uint32_t number = 0;
    return QW::Str::FromStr(value, number) && number == 1;
}
}  // namespace ZEL
