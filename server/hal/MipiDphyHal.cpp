#include "MipiDphyHal.h"

#include "CThread.h"

MipiDphyHal::MipiDphyHal(IMemAdapter& mem) : m_Log(log4cpp::Category::getInstance("kvz.mipiDphyHal")), m_Mem(mem)
{
    m_Log.debug("Creating MipiDphyHal...");
}

void MipiDphyHal::Initialize()
{
    Reset();
}

void MipiDphyHal::Reset()
{
    m_Mem.Write(REG_CONTROL, CONTROL_RESET);
    QW::CThread::Sleep(RESET_HOLD_MS);
    m_Mem.Write(REG_CONTROL, CONTROL_RUN);
}

void MipiDphyHal::Enable()
{
    m_Mem.Write(REG_CONTROL, CONTROL_RUN);
}

void MipiDphyHal::Disable()
{
    m_Mem.Write(REG_CONTROL, CONTROL_RESET);
}
