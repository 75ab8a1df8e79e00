#pragma once

#include "IMemAdapter.h"

#include <log4cpp/Category.hh>

#include <cstdint>

// The MIPI D-PHY of a CSI-2 block, through a window that starts at the block. No component of the
// unit builds one; the CSI-2 transmitter holds one when its block has a D-PHY.
class MipiDphyHal
{
public:
    static constexpr uint32_t REG_CONTROL = 0x1000;
    static constexpr uint32_t CONTROL_RESET = 1;
    static constexpr uint32_t CONTROL_RUN = 2;
    static constexpr uint32_t RESET_HOLD_MS = 10;

    explicit MipiDphyHal(IMemAdapter& mem);

    // Holds the PHY in reset for 10 ms, then lets it run.
    void Initialize();
    void Reset();
    void Enable();
    void Disable();

private:
    log4cpp::Category& m_Log;
    IMemAdapter& m_Mem;
};
