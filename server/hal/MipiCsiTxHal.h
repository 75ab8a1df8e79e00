#pragma once

#include "IMemAdapter.h"
#include "MipiDphyHal.h"

#include <log4cpp/Category.hh>

#include <cstdint>

// A MIPI CSI-2 transmitter block, through a window that starts at the block, with the D-PHY of the
// same window when the block has one. No component of the unit builds one.
class MipiCsiTxHal
{
public:
    static constexpr uint32_t REG_CONTROL = 0x00;
    static constexpr uint32_t CONTROL_ENABLE = 1;
    static constexpr uint32_t CONTROL_RESET = 2;
    static constexpr uint32_t RESET_HOLD_MS = 10;
    // The two line-count banks: four lane registers each, then their load register.
    static constexpr uint32_t LINE_BANKS[2] = {0x4000, 0x6000};
    static constexpr uint32_t LINE_REGISTER_FIRST = 0x40;
    static constexpr uint32_t LINE_REGISTER_COUNT = 4;

    MipiCsiTxHal(IMemAdapter& mem, bool withDphy);

    // Resets the D-PHY (when there is one), then holds the block in reset for 10 ms.
    void Reset();
    void Initialize();
    void SetLineCount(unsigned lines);
    void Enable();
    void Disable();
    // The receiver's interrupt forms: every interrupt enabled, whatever is asked; status returns 0.
    void InterruptEnable(bool enable);
    uint32_t InterruptStatus(bool clear);

private:
    log4cpp::Category& m_Log;
    IMemAdapter& m_Mem;
    MipiDphyHal m_Dphy;
    bool m_WithDphy;
};
