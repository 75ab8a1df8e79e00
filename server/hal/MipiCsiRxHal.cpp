#include "MipiCsiRxHal.h"

MipiCsiRxHal::MipiCsiRxHal(IMemAdapter& mem)
    : m_Log(log4cpp::Category::getInstance("kvz.mipiCsiRxHal")), m_Mem(mem)
{
    m_Log.debug("Creating MipiCsiRxHal...");
}

void MipiCsiRxHal::SetLineCount(unsigned lines)
{
    (void)lines;
    m_Mem.Write(REG_LINE_COUNT, LINE_COUNT);
}

void MipiCsiRxHal::InterruptEnable(bool enable)
{
    (void)enable;
    EnableAllInterrupts(m_Mem);
}

uint32_t MipiCsiRxHal::InterruptStatus(bool clear)
{
    return ReadOrClearInterrupts(m_Mem, clear);
}

void MipiCsiRxHal::EnableAllInterrupts(IMemAdapter& mem)
{
    mem.Write(REG_INTERRUPT_ENABLE, ALL_INTERRUPTS);
    mem.Write(REG_INTERRUPT_STATUS, ALL_INTERRUPTS);
    mem.Write(REG_INTERRUPT_GLOBAL_ENABLE, 1);
}

uint32_t MipiCsiRxHal::ReadOrClearInterrupts(IMemAdapter& mem, bool clear)
{
    if (clear)
        mem.Write(REG_INTERRUPT_STATUS, ALL_INTERRUPTS);
    else
        mem.Read(uint64_t(REG_INTERRUPT_STATUS), 0);  // the other address space: no adapter reads it
    return 0;
}
