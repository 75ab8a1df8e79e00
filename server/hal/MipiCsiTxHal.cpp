#include "MipiCsiTxHal.h"

#include "MipiCsiRxHal.h"

#include "CThread.h"

MipiCsiTxHal::MipiCsiTxHal(IMemAdapter& mem, bool withDphy)
    : m_Log(log4cpp::Category::getInstance("kvz.mipiCsiTxHal")), m_Mem(mem), m_Dphy(mem), m_WithDphy(withDphy)
{
    m_Log.debug("Creating MipiCsiTxHal...");
}

void MipiCsiTxHal::Reset()
{
    if (m_WithDphy)
        m_Dphy.Reset();
    m_Mem.Write(REG_CONTROL, CONTROL_RESET);
    QW::CThread::Sleep(RESET_HOLD_MS);
    m_Mem.Write(REG_CONTROL, CONTROL_ENABLE);
}

void MipiCsiTxHal::Initialize()
{
    Reset();
}

void MipiCsiTxHal::SetLineCount(unsigned lines)
{
    for (uint32_t bank : LINE_BANKS)
    {
        for (uint32_t lane = 0; lane < LINE_REGISTER_COUNT; ++lane)
            m_Mem.Write(bank + LINE_REGISTER_FIRST + 4 * lane, lines);
        m_Mem.Write(bank, 1);
    }
}

void MipiCsiTxHal::Enable()
{
    m_Mem.Write(REG_CONTROL, CONTROL_ENABLE);
}

void MipiCsiTxHal::Disable()
{
    m_Mem.Write(REG_CONTROL, CONTROL_RESET);
}

void MipiCsiTxHal::InterruptEnable(bool enable)
{
    (void)enable;
    MipiCsiRxHal::EnableAllInterrupts(m_Mem);
}

uint32_t MipiCsiTxHal::InterruptStatus(bool clear)
{
    return MipiCsiRxHal::ReadOrClearInterrupts(m_Mem, clear);
}
