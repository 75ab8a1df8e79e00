#pragma once

// The FPGA's registers as plain words, for benchmarks of the parts that use the register window.

#include "IMemAdapter.h"

#include <cstdint>
#include <map>
#include <mutex>

class CWords : public IMemAdapter
{
public:
    using IMemAdapter::Read;
    using IMemAdapter::Write;
    uint32_t Read(uint32_t offset) override
    {
        std::lock_guard lock(m_Mutex);
        return m_Words[offset];
    }
    void Write(uint32_t offset, uint32_t value) override
    {
        std::lock_guard lock(m_Mutex);
        m_Words[offset] = value;
    }
    bool IsValid() const override { return true; }

private:
    std::mutex m_Mutex;
    std::map<uint32_t, uint32_t> m_Words;
};
