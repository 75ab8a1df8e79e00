#pragma once

#include "CDataEngine.h"
#include "CTxnOverlay.h"

namespace ZEL
{
class CServerDataEngine;

// A read-only view of the state a transaction would leave: the stored state with the
// transaction's writes, row creations and row removals laid over it. What validators read.
class CTxnView : public CDataEngine
{
public:
    CTxnView(const CServerDataEngine& engine, const CTxnOverlay& overlay) : m_Engine(engine), m_Overlay(overlay) {}

    bool IsSecret(const std::string& label) const override;
    const CTxnOverlay& Overlay() const { return m_Overlay; }

protected:
    CRet DoGetVar(std::string_view requester, std::string_view label, const COid& inst,
                  bool useDefault) const override;
    CRet DoReadColumns(const std::string& requester, const CParam& namePatterns) const override;
    CRet DoReadTables(const std::string& requester, const CParam& tableNames, const COid& inst,
                      bool withVolatile) const override;
    CRet DoFindByValue(const std::string& requester, const std::string& namePattern,
                       const std::string& value) const override;

private:
    const CServerDataEngine& m_Engine;
    const CTxnOverlay& m_Overlay;
};
}  // namespace ZEL
