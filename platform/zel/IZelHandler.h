#pragma once

#include <string>

// The types of the handler's operations come with it, so a handler needs only this header and the
// engine's.
#include "CDBImage.h"
#include "COid.h"
#include "COpS.h"
#include "CParam.h"
#include "CRet.h"
#include "CRowS.h"
#include "CTxnS.h"

namespace ZEL
{
class CServerDataEngine;

// What a component implements to own data-model groups and lists: the operations of client
// transactions on its variables, the phases of row creation and removal, the end of a transaction
// and the answers for volatile variables. Every default does nothing (the engine then stores the
// value itself). The slot order below is part of the contract; do not reorder.
class IZelHandler
{
public:
    enum ZelEvent_e
    {
        ZEL_EVENT_END_OF_TXN = 7  // the end of a client transaction
    };
    enum ValidateCondition_e
    {
        VALIDATE_CONDITION_NONE = 0
    };
    enum ActionOnInvalid_e
    {
        ACTION_ON_INVALID_NONE = 0
    };

    IZelHandler() = default;
    IZelHandler(const IZelHandler&) = default;
    IZelHandler& operator=(const IZelHandler&) = default;

    // Withdraws every registration this handler still has in any engine (a safety net: components
    // unregister first, while their object is whole).
    virtual ~IZelHandler();
    virtual void HandleZelEvent(ZelEvent_e event);
    virtual CRet ValidateOpDependency(CDBImage& image, ValidateCondition_e condition, ActionOnInvalid_e action);
    virtual void RecordRowDestroy(COpS& ops, CTxnS& txn, CServerDataEngine& engine);
    virtual void RecordRowCreate(CRowS& rows, CTxnS& txn, CServerDataEngine& engine);
    virtual void ExecuteRowDestroy(COpS& ops, CTxnS& txn, CServerDataEngine& engine);
    virtual void ExecuteRowCreate(CRowS& rows, CTxnS& txn, CServerDataEngine& engine);
    virtual void ExecuteTxn(CTxnS& txn, CServerDataEngine& engine);
    virtual void CommitTxn(CTxnS& txn, CServerDataEngine& engine);
    virtual void ExecuteOp(COpS& ops, CTxnS& txn, CServerDataEngine& engine);
    virtual CParam GetVolatileVal(const std::string& label, const COid& inst, CServerDataEngine& engine) const;
    virtual void AddSysCondition(const std::string& label, const COid& inst, const CParam& value);
    virtual void RemoveSysCondition(const std::string& label, const COid& inst, const CParam& value);
    virtual void AddSysEvent(const std::string& name, const COid& inst, const CParam& value);
    virtual void InitRow(CRowS& rows, CServerDataEngine& engine);
    virtual void ProcessSavedVars(CParam& saved, CServerDataEngine& engine);
    virtual void MigrateSavedVars(CParam& saved, CServerDataEngine& engine);
};
}  // namespace ZEL
