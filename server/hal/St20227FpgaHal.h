#pragma once

#include "IMemAdapter.h"

#include "CMutex.h"

#include <log4cpp/Category.hh>

#include <cstdint>

// The ST 2022-7 dual-path receive cache of the FPGA, programmed one channel entry at a time
// through a register mailbox.
class St20227FpgaHal
{
public:
    static constexpr uint32_t REG_MAILBOX_STROBE = 0x92020;
    static constexpr uint32_t REG_MAILBOX_CHANNEL = 0x92024;
    static constexpr uint32_t REG_MAILBOX_DATA_L = 0x92028;
    static constexpr uint32_t REG_MAILBOX_DATA_H = 0x9202c;

    explicit St20227FpgaHal(IMemAdapter& mem);

    // One mailbox entry: channel, data words, strobe. Returns 1.
    uint32_t SetCpuAdifRegister(uint32_t channel, uint32_t dataH, uint32_t dataL);
    // The cache entry of a receive channel: depth in bits 0-19 of the upper word, kind from bit
    // 16, enable in bit 21 and bypass in bit 22. Returns 1.
    uint32_t SetAvDataCache(uint32_t channel, bool enable, bool byPass, uint32_t dataL, uint32_t depth,
                            uint32_t kind);

private:
    log4cpp::Category& m_Log;
    IMemAdapter& m_Mem;
    // One entry at a time: threads never interleave channel, data and strobe. Taken outside the
    // window's lock.
    QW::CMutex m_Mutex{"St20227FpgaHal"};
};
