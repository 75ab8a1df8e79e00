#pragma once

#include "IMemAdapter.h"

#include <log4cpp/Category.hh>

#include <cstdint>

// A MIPI CSI-2 receiver block, through a window that starts at the block. No component of the unit
// builds one.
class MipiCsiRxHal
{
public:
    static constexpr uint32_t REG_INTERRUPT_GLOBAL_ENABLE = 0x20;
    static constexpr uint32_t REG_INTERRUPT_STATUS = 0x24;
    static constexpr uint32_t REG_INTERRUPT_ENABLE = 0x28;
    static constexpr uint32_t REG_LINE_COUNT = 0x40;
    static constexpr uint32_t LINE_COUNT = 2160;
    static constexpr uint32_t ALL_INTERRUPTS = 0xFFFFFFFF;

    explicit MipiCsiRxHal(IMemAdapter& mem);

    // Always 2160 lines, whatever the count asked.
    void SetLineCount(unsigned lines);
    // Enables every interrupt, whatever is asked.
    void InterruptEnable(bool enable);
    // Clears every pending interrupt; without `clear` it reads nothing. Returns 0.
    uint32_t InterruptStatus(bool clear);

    // The interrupt registers a CSI-2 receiver and transmitter share.
    static void EnableAllInterrupts(IMemAdapter& mem);
    static uint32_t ReadOrClearInterrupts(IMemAdapter& mem, bool clear);

private:
    log4cpp::Category& m_Log;
    IMemAdapter& m_Mem;
};
