#pragma once

#include "CUncopyable.h"

#include <cstddef>
#include <cstdint>

namespace QW
{
class CFile;

// A shared read-write mapping of `size` bytes of a file at a file offset (for "/dev/mem" the
// physical address). An offset that is not page aligned maps the enclosing pages; GetPointer()
// then points at the offset itself.
class CMappedMem : private CUncopyable
{
public:
    CMappedMem() = default;
    CMappedMem(CFile& file, size_t size, uint64_t offset);
    ~CMappedMem();

    bool MapFile(CFile& file, size_t size, uint64_t offset);
    void Unmap();

    // Null when not mapped.
    uint8_t* GetPointer() const { return m_Pointer; }
    size_t GetSize() const { return m_Pointer != nullptr ? m_Size : 0; }
    bool IsValid() const { return m_Pointer != nullptr; }

private:
    void* m_Base = nullptr;
    size_t m_Length = 0;
    uint8_t* m_Pointer = nullptr;
    size_t m_Size = 0;
};
}  // namespace QW
