/*
 * Hands cache settings to the FPGA through a mailbox: SetAvDataCache packs them into a channel's
 * upper data word, and SetCpuAdifRegister writes channel and data under m_Mutex.
 */
#include "St20227FpgaHal.h"

#include "RegisterSequence.h"

St20227FpgaHal::St20227FpgaHal(IMemAdapter& mem)
    : m_Log(log4cpp::Category::getInstance("korvalen.st20227fpgahal")), m_Mem(mem)
{
}

uint32_t St20227FpgaHal::SetCpuAdifRegister(uint32_t channel, uint32_t dataH, uint32_t dataL)
{
    QW::CMutex::Guard guard(m_Mutex);
    m_Mem.Write(REG_MAILBOX_CHANNEL, channel);
    m_Mem.Write(REG_MAILBOX_DATA_L, dataL);
    m_Mem.Write(REG_MAILBOX_DATA_H, dataH);
    // The strobe comes last because it loads what the other three registers hold at that moment.
    RegisterSequence::Strobe(m_Mem, REG_MAILBOX_STROBE);
    return 1;
}

uint32_t St20227FpgaHal::SetAvDataCache(uint32_t channel, bool enable, bool byPass, uint32_t dataL,
                                        uint32_t depth, uint32_t kind)
{
    const uint32_t dataH =
        (depth & 0xfffffU) | (kind << 16) | (uint32_t(enable) << 21) | (uint32_t(byPass) << 22);
    m_Log.info("%s() channel %u, byPass %u dataH 0x%x dataL 0x%x", "SetAvDataCache", channel,
               uint32_t(byPass), dataH, dataL);
    // No lock is held here; the callee takes it.
    return SetCpuAdifRegister(channel, dataH, dataL);
}
