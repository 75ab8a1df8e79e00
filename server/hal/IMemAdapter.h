#pragma once

#include <cstdint>

// 32-bit register access, the one interface every hardware-access class takes. Offsets are byte
// offsets from the start of the adapter's window.
class IMemAdapter
{
public:
    virtual ~IMemAdapter() = default;

    virtual uint32_t Read(uint32_t offset) = 0;
    virtual void Write(uint32_t offset, uint32_t value) = 0;

    // Another address space; no adapter of the system provides one.
    virtual uint32_t Read(uint64_t base, uint32_t offset)
    {
        (void)base;
        (void)offset;
        return 0;
    }
    virtual void Write(uint64_t base, uint32_t offset, uint32_t value)
    {
        (void)base;
        (void)offset;
        (void)value;
    }

    virtual bool IsValid() const = 0;
};
