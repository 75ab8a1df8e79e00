#include "CTxnView.h"

#include "CServerDataEngine.h"

namespace ZEL
{
bool CTxnView::IsSecret(const std::string& label) const
{
    return m_Engine.IsSecret(label);
}

CRet CTxnView::DoGetVar(std::string_view, std::string_view label, const COid& inst, bool useDefault) const
{
    return m_Engine.GetVarImpl(label, inst, useDefault, &m_Overlay);
}

CRet CTxnView::DoReadColumns(const std::string&, const CParam& namePatterns) const
{
    return m_Engine.ReadColumnsImpl(namePatterns, &m_Overlay, nullptr, false);
}

CRet CTxnView::DoReadTables(const std::string&, const CParam& tableNames, const COid& inst, bool) const
{
    return m_Engine.ReadTablesImpl(tableNames, inst, &m_Overlay);
}

CRet CTxnView::DoFindByValue(const std::string&, const std::string& namePattern, const std::string& value) const
{
    return m_Engine.ReadColumnsImpl(CParam(namePattern), &m_Overlay, &value, false);
}
}  // namespace ZEL
