#pragma once

#include <cstdint>

// A span of the board's physical memory as the devices process maps it from the root's memory
// file: `size` bytes from physical address `physBase` at `base`. The FPGA's media blocks reach the
// buffers the server programs into them through it (the codec's buffers lie below 0x80000000).
class CSimMemory
{
public:
    CSimMemory(uint8_t* base, uint64_t physBase, uint64_t size)
        : m_Base(base), m_PhysBase(physBase), m_Size(size)
    {
    }

    // The bytes [phys, phys + length), or null when they do not all lie in the span.
    uint8_t* At(uint64_t phys, uint64_t length) const
    {
        if (!m_Base || phys < m_PhysBase || phys - m_PhysBase > m_Size ||
            length > m_Size - (phys - m_PhysBase))
            return nullptr;
        return m_Base + (phys - m_PhysBase);
    }

private:
    uint8_t* m_Base;
    uint64_t m_PhysBase;
    uint64_t m_Size;
};
