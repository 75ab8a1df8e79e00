#pragma once

#include <string>
#include <vector>

#include "COid.h"
#include "COp.h"
#include "CParam.h"
#include "CRet.h"
#include "CSchema.h"
#include "CTxnOverlay.h"
#include "CTxnS.h"

namespace ZEL
{
class CServerDataEngine;
class IZelHandler;

// One client transaction through the engine's pipeline, on the framework thread:
//  1. type checks against the schema (unknown, read-only, ill-typed, out of range, no instance);
//  2. the operation validators their schema entries name, against a view of the state the
//     transaction would leave;
//  3. the operation-dependency validators, once each, with an image of that state;
//  4. the operations in order: value writes through the owner's ExecuteOp, stored after it returns
//     unless refused; row creations and removals through the record then the execute phase;
//  5. ExecuteTxn and CommitTxn on every handler reached;
//  6. action variables back to their defaults, silently;
//  7. event 7, queued behind the transaction's change events, to every event-7 handler and every
//     handler reached.
// A refusal in 1 to 3 refuses the whole transaction and changes nothing.
class CTxnRunner
{
public:
    CTxnRunner(CServerDataEngine& engine, const std::string& requester, const std::vector<COp>& ops);
    CRet Run();

private:
    struct CStep
    {
        enum Kind_e
        {
            STEP_WRITE,
            STEP_ROW_CREATE,
            STEP_ROW_DESTROY,
            STEP_ROW_DATA  // a column of a row created in the same transaction
        };
        Kind_e kind = STEP_WRITE;
        COp op;
        std::string text;
        const CSchema::CVar* var = nullptr;
        const CSchema::CTable* table = nullptr;
        COid parent;
        CParam rowData{CParam::PT_OBJECT};
        std::string rowStatus;  // the status a created row gets
        bool refused = false;
        std::string message;
        int recorded = 0;  // COpMarks::Mark_e
        int executed = 0;
    };

    bool CheckTypes();
    bool RunValidators();
    bool RunDependencyValidators();
    void Execute();
    void Refuse(CStep& step, const std::string& message);
    void Reach(IZelHandler* handler);
    CTxnOverlay MakeOverlay() const;
    CRet Result(bool applied) const;

    CServerDataEngine& m_Engine;
    CTxnS m_Txn;
    std::vector<CStep> m_Steps;
    CTxnOverlay m_Overlay;  // the state the checked transaction would leave, read by the validators
    std::vector<IZelHandler*> m_Reached;
    std::vector<std::string> m_TxnRefusals;  // refusals not tied to one operation
};
}  // namespace ZEL
