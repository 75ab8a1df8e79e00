#pragma once

#include "IMemAdapter.h"

#include <log4cpp/Category.hh>

#include <cstdint>

// Register access to the FPGA's two PTP cores for the PTP stack: single 32-bit accesses of the
// register window at the offsets the stack names (a core's base plus the register's offset).
class PtpHal
{
public:
    explicit PtpHal(IMemAdapter& mem);
    ~PtpHal() {}

    // Each returns 0; -1 for a missing pointer (nothing is accessed).
    int Read(uint32_t address, uint32_t* value);
    int Write(uint32_t address, uint32_t value);
    // values[i] := the register at addresses[i], for each i below count, in order.
    int ReadBlock(uint32_t count, uint32_t* addresses, uint32_t* values);

private:
    log4cpp::Category& m_Log;
    IMemAdapter& m_Mem;
};
