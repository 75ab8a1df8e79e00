#include "CImageUpdate.h"

#include "COpS.h"
#include "LogText.h"
#include "Process.h"
#include "StandInJournal.h"

CImageUpdate::CImageUpdate(ZEL::CServerDataEngine& engine, const std::string& versionFile)
    : m_Engine(engine),
      m_OpTable{{"updateRebootUnit", &CImageUpdate::RebootUnit}},
      m_Log(log4cpp::Category::getInstance("CImageUpdate")),
      m_VersionFile(versionFile)
{
    StandInJournal::Built(m_Log, "CImageUpdate");
}

CImageUpdate::~CImageUpdate()
{
    StandInJournal::Destroyed(m_Log, "CImageUpdate");
}

void CImageUpdate::ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS&, ZEL::CServerDataEngine&)
{
    const ZEL::COp& op = ops.GetOp();
    const auto handler = m_OpTable.find(op.Label());
    if (handler == m_OpTable.end())
    {
        m_Log.debug("%s() No handler registered for op. %s", "ExecuteOp", ZEL::LogText(op.Label()).c_str());
        return;
    }
    m_Log.debug("%s() %s = %s", "ExecuteOp", op.Label().c_str(),
                ZEL::LogText(op.Value().ToString("")).c_str());
    (this->*handler->second)(op);
}

void CImageUpdate::RebootUnit(const ZEL::COp&)
{
    RebootUnit();
}

void CImageUpdate::RebootUnit()
{
    m_Log.debug("%s():", "RebootUnit");
    if (QW::Process::Run({REBOOT_PROGRAM}) == QW::Process::kCannotStart)
    {
        m_Log.warn("%s(): system() call failed.", "RebootUnit");
    }
}
