#pragma once

#include "CFile.h"
#include "CMappedMem.h"

#include <cstddef>
#include <cstdint>

// The 16 MiB stream ring in DDR that the FPGA and the VCU stages share (physical 0x8_7D00_0000),
// mapped through "/dev/mem" under the board root. A test hands in memory of its own instead.
class VcuRingMemory
{
public:
    static constexpr const char* MEM_DEV = "/dev/mem";
    static constexpr uint64_t DDR_BASE = 0x87D000000;
    static constexpr size_t DDR_SIZE = 0x1000000;

    // Maps the ring, or takes the memory a CScopedMemory routes to.
    VcuRingMemory();
    VcuRingMemory(const VcuRingMemory&) = delete;
    VcuRingMemory& operator=(const VcuRingMemory&) = delete;

    bool IsValid() const { return m_Pointer != nullptr; }
    // Null when nothing is mapped.
    uint8_t* GetPointer() const { return m_Pointer; }
    size_t GetSize() const { return m_Pointer ? DDR_SIZE : 0; }

    // Every ring made while one lives uses `memory` (DDR_SIZE bytes, or null for a failed mapping)
    // in place of the device.
    class CScopedMemory
    {
    public:
        explicit CScopedMemory(uint8_t* memory);
        ~CScopedMemory();
        CScopedMemory(const CScopedMemory&) = delete;
        CScopedMemory& operator=(const CScopedMemory&) = delete;
    };

private:
    QW::CFile m_File;
    QW::CMappedMem m_Mapping;
    uint8_t* m_Pointer = nullptr;
};
