#pragma once

#include "IMemAdapter.h"
#include "IpmxCommon.h"

#include <cstdint>

// Register sequences that several FPGA blocks share. Each call is a series of single accesses; a
// caller that must keep a series whole against other threads holds its own lock around it.
class RegisterSequence
{
public:
    // Writes 1 and then 0: the load strobe of a mailbox or generator.
    static void Strobe(IMemAdapter& mem, uint32_t offset);
    // Writes 1, waits holdMs on QW::Clock, then writes 0: a reset held for a time.
    static void Pulse(IMemAdapter& mem, uint32_t offset, uint64_t holdMs);
    // Reads the register and writes it back with the bits of `mask` cleared and `bits` ORed in
    // (whole: a caller that wants them kept inside the mask masks them itself).
    static void WriteMasked(IMemAdapter& mem, uint32_t offset, uint32_t mask, uint32_t bits);
    // Sets or clears one bit (0..31) by a read-modify-write.
    static void WriteBit(IMemAdapter& mem, uint32_t offset, uint32_t bit, bool set);
    // A 64-bit physical address as two registers, upper half first.
    static void WriteAddress64(IMemAdapter& mem, uint32_t upperOffset, uint32_t lowerOffset,
                               uint64_t address);
    // Writes `selection` into a select register and reads the register it selects. Blocks of
    // different classes share select registers (the receive channel select serves both the IP
    // continuity counters and clock recovery), so every such pair runs under one process-wide lock,
    // taken inside the caller's own lock and outside the window's.
    static uint32_t ReadSelected(IMemAdapter& mem, uint32_t selectOffset, uint32_t selection,
                                 uint32_t readOffset);
    // The ten register words of a raster timing, word n at base + 4n.
    static void WriteTimingWords(IMemAdapter& mem, uint32_t base,
                                 const IpmxCommon::VideoTimingInfo_t& timing);
};
