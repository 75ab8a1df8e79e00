#pragma once

#include "IMemAdapter.h"

#include "CFile.h"
#include "CMappedMem.h"

#include <atomic>
#include <cstdint>

// An IMemAdapter over a physical address range, mapped from "/dev/mem" with the physical address
// as file offset. Base and size are 32-bit, so only ranges below 4 GiB can be reached this way.
//
// A window that could not be mapped reads 0 and drops writes, and so does an offset that is not
// 4-aligned or does not lie wholly inside the window: no access ever leaves the mapping. Each of
// the two faults is logged the first time it happens.
class MemAdapter : public IMemAdapter
{
public:
    MemAdapter(uint32_t physicalBase, uint32_t size);
    // The same window over a store in place of the device (tests of the classes that use a
    // window); nothing is opened. The store sees the window's offsets unchanged.
    MemAdapter(uint32_t physicalBase, uint32_t size, IMemAdapter& store);
    ~MemAdapter() override;

    MemAdapter(const MemAdapter&) = delete;
    MemAdapter& operator=(const MemAdapter&) = delete;

    using IMemAdapter::Read;
    using IMemAdapter::Write;
    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;
    bool IsValid() const override;

    // A physical address inside the window; it goes through the offset forms above.
    virtual uint32_t ReadPhysicalAddr(uint32_t address);
    virtual void WritePhysicalAddr(uint32_t address, uint32_t value);

    uint32_t GetPhysicalBase() const { return m_Base; }
    uint32_t GetSize() const { return m_Size; }

protected:
    // Neither opens the device when `store` is set.
    MemAdapter(uint32_t physicalBase, uint32_t size, IMemAdapter* store);
    // Routes the window to a store, or back to the device mapping with nullptr. The caller
    // serialises this against every access.
    void SetStore(IMemAdapter* store) { m_Store = store; }

private:
    // True when the access may go ahead; logs the first refusal of each kind.
    bool CheckAccess(uint32_t offset, const char* function);

    QW::CFile m_File;
    QW::CMappedMem m_Mem;
    uint32_t m_Base;
    uint32_t m_Size;
    IMemAdapter* m_Store = nullptr;
    std::atomic<bool> m_InvalidLogged{false};
    std::atomic<bool> m_OffsetLogged{false};
};
