#include "IZelHandler.h"

#include "CEngineRegistry.h"

namespace ZEL
{
IZelHandler::~IZelHandler()
{
    CEngineRegistry::ForgetHandler(this);
}

void IZelHandler::HandleZelEvent(ZelEvent_e) {}

CRet IZelHandler::ValidateOpDependency(CDBImage&, ValidateCondition_e, ActionOnInvalid_e)
{
    return CRet(true);
}

void IZelHandler::RecordRowDestroy(COpS&, CTxnS&, CServerDataEngine&) {}
void IZelHandler::RecordRowCreate(CRowS&, CTxnS&, CServerDataEngine&) {}
void IZelHandler::ExecuteRowDestroy(COpS&, CTxnS&, CServerDataEngine&) {}
void IZelHandler::ExecuteRowCreate(CRowS&, CTxnS&, CServerDataEngine&) {}
void IZelHandler::ExecuteTxn(CTxnS&, CServerDataEngine&) {}
void IZelHandler::CommitTxn(CTxnS&, CServerDataEngine&) {}
void IZelHandler::ExecuteOp(COpS&, CTxnS&, CServerDataEngine&) {}

CParam IZelHandler::GetVolatileVal(const std::string&, const COid&, CServerDataEngine&) const
{
    return CParam("ERROR: Please overrideGetVolatileVal() in your class!");
}

void IZelHandler::AddSysCondition(const std::string&, const COid&, const CParam&) {}
void IZelHandler::RemoveSysCondition(const std::string&, const COid&, const CParam&) {}
void IZelHandler::AddSysEvent(const std::string&, const COid&, const CParam&) {}
void IZelHandler::InitRow(CRowS&, CServerDataEngine&) {}
void IZelHandler::ProcessSavedVars(CParam&, CServerDataEngine&) {}
void IZelHandler::MigrateSavedVars(CParam&, CServerDataEngine&) {}
}  // namespace ZEL
