#include "CTxnRunner.h"

#include <algorithm>

#include <log4cpp/Category.hh>

#include "CDBImage.h"
#include "COpS.h"
#include "CRowS.h"
#include "CSecurity.h"
#include "CServerDataEngine.h"
#include "CTxnView.h"
#include "CValidatorCreator.h"
#include "IZelHandler.h"
#include "LogText.h"

namespace ZEL
{
namespace
{
log4cpp::Category& Log() { return log4cpp::Category::getInstance("zel.txn"); }

constexpr int kRowCreateAndGo = 4;
constexpr int kRowCreateAndWait = 5;
constexpr int kRowDestroy = 6;
}  // namespace

CTxnRunner::CTxnRunner(CServerDataEngine& engine, const std::string& requester, const std::vector<COp>& ops)
    : m_Engine(engine), m_Txn(requester, ops)
{
    for (const auto& op : ops)
    {
        CStep step;
        step.op = op;
        step.text = op.Value().ToString();
        m_Steps.push_back(std::move(step));
    }
}

void CTxnRunner::Refuse(CStep& step, const std::string& message)
{
    step.refused = true;
    step.message = message;
}

void CTxnRunner::Reach(IZelHandler* handler)
{
    if (handler != nullptr && std::find(m_Reached.begin(), m_Reached.end(), handler) == m_Reached.end())
    {
        m_Reached.push_back(handler);
    }
}

bool CTxnRunner::CheckTypes()
{
    const CSchema& schema = m_Engine.m_Schema;
    CServerDataEngine::Lock_t lock(m_Engine.m_Mutex);
    // Row creations and removals first: the other columns of a created row are its row data,
    // wherever they stand in the request.
    std::vector<std::pair<std::string, COid>> touchedRows;
    for (auto& step : m_Steps)
    {
        const std::string& label = step.op.Label();
        step.var = schema.FindVar(label);
        step.table = step.var != nullptr ? schema.FindTable(step.var->table) : nullptr;
        if (step.op.Value().IsArray() || step.op.Value().IsObject())
        {
            Refuse(step, "a value is a text, number or boolean");
            continue;
        }
        if (step.table == nullptr || !step.table->isList || step.table->rowStatus != label)
        {
            continue;
        }
        const std::string& list = step.table->name;
        const COid& row = step.op.Inst();
        __int128 status = 0;
        if (!CSchema::ParseInteger(step.text, status) ||
            (status != kRowCreateAndGo && status != kRowCreateAndWait && status != kRowDestroy))
        {
            Refuse(step, "row status takes 4 or 5 (create) or 6 (remove), not \"" + step.text + "\"");
            continue;
        }
        if (row.IsEmpty())
        {
            Refuse(step, "no row instance given");
            continue;
        }
        if (std::find(touchedRows.begin(), touchedRows.end(), std::make_pair(list, row)) != touchedRows.end())
        {
            Refuse(step, "row " + row.OidStr() + " of " + list + " is created or removed twice");
            continue;
        }
        touchedRows.emplace_back(list, row);
        bool exists = m_Engine.RowExistsLocked(list, row, nullptr);
        if (status == kRowDestroy)
        {
            step.kind = CStep::STEP_ROW_DESTROY;
            if (!exists)
            {
                Refuse(step, "no row " + row.OidStr() + " in " + list);
            }
            else
            {
                step.parent = *m_Engine.RowParentLocked(list, row, nullptr);
            }
            continue;
        }
        step.kind = CStep::STEP_ROW_CREATE;
        step.rowStatus = status == kRowCreateAndGo ? "1" : "2";  // active, not in service
        if (exists)
        {
            Refuse(step, "row " + row.OidStr() + " of " + list + " exists already");
        }
        else if (!m_Engine.ParentForRowLocked(list, row, step.parent))
        {
            Refuse(step, "no instance of list " + list + " holds row " + row.OidStr());
        }
    }
    for (auto& step : m_Steps)
    {
        if (step.kind != CStep::STEP_WRITE || step.refused)
        {
            continue;
        }
        const std::string& label = step.op.Label();
        const COid& inst = step.op.Inst();
        if (step.var == nullptr)
        {
            Refuse(step, "unknown variable");
            continue;
        }
        if (step.var->access == CSchema::ACCESS_STATUS)
        {
            Refuse(step, "read-only (written only by the server)");
            continue;
        }
        if (!step.var->writeRole.empty() && !CSecurity::HasRole(m_Txn.Requester(), step.var->writeRole))
        {
            Refuse(step, "writable only by the " + step.var->writeRole + " role");
            continue;
        }
        std::string why;
        if (!CSchema::CheckValue(*step.var, step.text, why))
        {
            Refuse(step, "value \"" + (step.var->secret ? std::string("***") : step.text) + "\" " + why);
            continue;
        }
        if (step.table->isList)
        {
            auto rowStep = std::find_if(m_Steps.begin(), m_Steps.end(), [&](const CStep& s) {
                return (s.kind == CStep::STEP_ROW_CREATE || s.kind == CStep::STEP_ROW_DESTROY) &&
                       s.table == step.table && s.op.Inst() == inst;
            });
            if (rowStep != m_Steps.end() && rowStep->kind == CStep::STEP_ROW_DESTROY)
            {
                // Stored after the removal it would stand for a row that is gone.
                Refuse(step, "row " + inst.OidStr() + " of " + step.table->name + " is removed by this transaction");
                continue;
            }
            if (rowStep != m_Steps.end())
            {
                step.kind = CStep::STEP_ROW_DATA;
                rowStep->rowData[label] = CParam(step.text);
                continue;
            }
        }
        if (inst.IsEmpty() || !m_Engine.InstanceExistsLocked(*step.table, inst, nullptr))
        {
            Refuse(step, "no instance " + inst.OidStr() + " of " + step.table->name);
        }
    }
    return std::none_of(m_Steps.begin(), m_Steps.end(), [](const CStep& s) { return s.refused; });
}

CTxnOverlay CTxnRunner::MakeOverlay() const
{
    CTxnOverlay overlay;
    for (const auto& step : m_Steps)
    {
        switch (step.kind)
        {
        case CStep::STEP_WRITE:
        case CStep::STEP_ROW_DATA:
            overlay.values[step.op.Label()][step.op.Inst()] = step.text;
            break;
        case CStep::STEP_ROW_CREATE:
            overlay.rows[step.table->name][step.op.Inst()] = step.parent;
            if (!step.rowData.KeyExists(step.table->rowStatus))
            {
                overlay.values[step.table->rowStatus][step.op.Inst()] = step.rowStatus;
            }
            break;
        case CStep::STEP_ROW_DESTROY:
            overlay.rows[step.table->name][step.op.Inst()] = std::nullopt;
            break;
        }
    }
    return overlay;
}

bool CTxnRunner::RunValidators()
{
    // Built once the types are checked; the dependency validators read the same state.
    m_Overlay = MakeOverlay();
    CTxnView view(m_Engine, m_Overlay);
    for (auto& step : m_Steps)
    {
        if (step.var == nullptr || step.var->validator.empty())
        {
            continue;
        }
        COpS ops(step.op);
        CRet ret = CValidatorCreator::Validate(step.var->validator, ops, m_Txn, step.op.Value(), view);
        if (!ret.Success())
        {
            Refuse(step, ret.Message());
        }
    }
    return std::none_of(m_Steps.begin(), m_Steps.end(), [](const CStep& s) { return s.refused; });
}

bool CTxnRunner::RunDependencyValidators()
{
    std::vector<IZelHandler*> validators;
    {
        CServerDataEngine::Lock_t lock(m_Engine.m_Mutex);
        validators = m_Engine.m_DepValidators;
    }
    if (validators.empty())
    {
        return true;
    }
    CTxnView view(m_Engine, m_Overlay);
    CDBImage image(&view);
    for (const auto& [label, instances] : m_Overlay.values)
    {
        for (const auto& [inst, value] : instances)
        {
            image.AddConcerned(label, inst, value);
        }
    }
    // A row the transaction creates concerns it with every column, also those the request leaves
    // at their defaults.
    for (const auto& step : m_Steps)
    {
        if (step.kind != CStep::STEP_ROW_CREATE)
        {
            continue;
        }
        for (const auto& label : step.table->labels)
        {
            if (!image.IsConcerned(label, step.op.Inst()))
            {
                image.AddConcerned(label, step.op.Inst(),
                                   view.GetVar(m_Txn.Requester(), label, step.op.Inst()).Val().ToString());
            }
        }
    }
    bool ok = true;
    for (IZelHandler* validator : validators)
    {
        CRet ret(true);
        m_Engine.CallHandler(validator, [&](IZelHandler& h) {
            ret = h.ValidateOpDependency(image, IZelHandler::VALIDATE_CONDITION_NONE,
                                         IZelHandler::ACTION_ON_INVALID_NONE);
        });
        if (!ret.Success())
        {
            m_TxnRefusals.push_back(ret.Message().empty() ? "refused by a dependency check" : ret.Message());
            ok = false;
        }
    }
    return ok;
}

void CTxnRunner::Execute()
{
    CServerDataEngine& e = m_Engine;
    std::vector<CStep*> actions;
    for (auto& step : m_Steps)
    {
        const std::string& label = step.op.Label();
        const COid& inst = step.op.Inst();
        if (step.kind == CStep::STEP_WRITE)
        {
            IZelHandler* owner;
            {
                CServerDataEngine::Lock_t lock(e.m_Mutex);
                owner = e.OwnerHandlerLocked(label, inst);
            }
            COpS ops(step.op);
            bool failed = false;
            if (owner != nullptr && e.CallHandler(owner, [&](IZelHandler& h) { h.ExecuteOp(ops, m_Txn, e); }, &failed))
            {
                Reach(owner);
            }
            step.recorded = ops.RecordedMark();
            step.executed = ops.ExecutedMark();
            if (failed)
            {
                Refuse(step, "its handler failed");  // a value its owner could not take is not stored
                continue;
            }
            if (ops.IsRefused())
            {
                Refuse(step, ops.Message().empty() ? "refused by its handler" : ops.Message());
                continue;
            }
            bool isAction = step.var->access == CSchema::ACCESS_ACTION;
            CServerDataEngine::Lock_t lock(e.m_Mutex);
            e.StoreLocked(label, inst, step.text, false, true, isAction);
            if (isAction)
            {
                actions.push_back(&step);
            }
        }
        else if (step.kind == CStep::STEP_ROW_CREATE)
        {
            const std::string& list = step.table->name;
            IZelHandler* listHandler;
            IZelHandler* record;
            IZelHandler* create;
            {
                CServerDataEngine::Lock_t lock(e.m_Mutex);
                listHandler = e.ListHandlerLocked(list, step.parent);
                record = e.RowPhaseHandlerLocked(list, step.parent, &CServerDataEngine::CRowHandlers::record);
                create = e.RowPhaseHandlerLocked(list, step.parent, &CServerDataEngine::CRowHandlers::create);
            }
            CRowS rows(step.op, step.rowData);
            if (e.CallHandler(record, [&](IZelHandler& h) { h.RecordRowCreate(rows, m_Txn, e); }))
            {
                Reach(record);
            }
            bool exists;
            {
                CServerDataEngine::Lock_t lock(e.m_Mutex);
                exists = e.RowExistsLocked(list, inst, nullptr);
            }
            if (!exists)
            {
                e.CallHandler(listHandler, [&](IZelHandler& h) { h.InitRow(rows, e); });
                CServerDataEngine::Lock_t lock(e.m_Mutex);
                e.InsertRowLocked(list, step.parent, inst, step.rowData, step.rowStatus);
            }
            if (e.CallHandler(create, [&](IZelHandler& h) { h.ExecuteRowCreate(rows, m_Txn, e); }))
            {
                Reach(create);
            }
            step.recorded = rows.RecordedMark();
            step.executed = rows.ExecutedMark();
        }
        else if (step.kind == CStep::STEP_ROW_DESTROY)
        {
            const std::string& list = step.table->name;
            IZelHandler* record;
            IZelHandler* destroy;
            {
                CServerDataEngine::Lock_t lock(e.m_Mutex);
                record = e.RowPhaseHandlerLocked(list, step.parent, &CServerDataEngine::CRowHandlers::record);
                destroy = e.RowPhaseHandlerLocked(list, step.parent, &CServerDataEngine::CRowHandlers::destroy);
            }
            COpS ops(step.op);
            if (e.CallHandler(record, [&](IZelHandler& h) { h.RecordRowDestroy(ops, m_Txn, e); }))
            {
                Reach(record);
            }
            {
                CServerDataEngine::Lock_t lock(e.m_Mutex);
                e.RemoveRowLocked(list, inst);
            }
            if (e.CallHandler(destroy, [&](IZelHandler& h) { h.ExecuteRowDestroy(ops, m_Txn, e); }))
            {
                Reach(destroy);
            }
            step.recorded = ops.RecordedMark();
            step.executed = ops.ExecutedMark();
        }
    }
    for (IZelHandler* handler : m_Reached)
    {
        e.CallHandler(handler, [&](IZelHandler& h) {
            h.ExecuteTxn(m_Txn, e);
            h.CommitTxn(m_Txn, e);
        });
    }
    CServerDataEngine::Lock_t lock(e.m_Mutex);
    for (CStep* step : actions)
    {
        e.StoreLocked(step->op.Label(), step->op.Inst(), step->var->def, false, false);
    }
    CServerDataEngine::CJob job;
    job.kind = CServerDataEngine::CJob::JOB_EVENT7;
    job.handlers = e.m_EventHandlers;
    for (IZelHandler* handler : m_Reached)
    {
        if (std::find(job.handlers.begin(), job.handlers.end(), handler) == job.handlers.end())
        {
            job.handlers.push_back(handler);
        }
    }
    e.EnqueueLocked(std::move(job));
}

CRet CTxnRunner::Result(bool applied) const
{
    CParam ops(CParam::PT_LIST);
    std::string message;
    for (size_t i = 0; i < m_Steps.size(); ++i)
    {
        const CStep& step = m_Steps[i];
        CParam entry(CParam::PT_OBJECT);
        entry["index"] = CParam(static_cast<uint64_t>(i));
        entry["label"] = CParam(step.op.Label());
        entry["inst"] = CParam(step.op.Inst().OidStr());
        entry["ok"] = CParam(!step.refused && applied);
        entry["message"] = CParam(step.message);
        entry["recorded"] = CParam(step.recorded == COpMarks::MARK_OK);
        entry["executed"] = CParam(step.executed == COpMarks::MARK_OK);
        ops.Append(std::move(entry));
        if (step.refused)
        {
            message += (message.empty() ? "" : "; ") + step.op.Label() + step.op.Inst().OidStr() + ": " + step.message;
        }
    }
    for (const auto& refusal : m_TxnRefusals)
    {
        message += (message.empty() ? "" : "; ") + refusal;
    }
    CRet ret(message.empty());
    ret.SetMessage(message.empty() ? "" : (applied ? "operations refused: " : "transaction refused: ") + message);
    ret.Val() = CParam(CParam::PT_OBJECT);
    ret.Val()["ops"] = std::move(ops);
    return ret;
}

CRet CTxnRunner::Run()
{
    if (!CheckTypes() || !RunValidators() || !RunDependencyValidators())
    {
        CRet ret = Result(false);
        // The message quotes the client's labels and values.
        Log().info("transaction of %s refused: %s", m_Txn.Requester().c_str(), LogText(ret.Message()).c_str());
        return ret;
    }
    Execute();
    return Result(true);
}
}  // namespace ZEL
