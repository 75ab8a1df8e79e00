#include "CMappedMem.h"

#include "CFile.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/mman.h>
#include <unistd.h>

#include <log4cpp/Category.hh>

namespace QW
{
CMappedMem::CMappedMem(CFile& file, size_t size, uint64_t offset) { MapFile(file, size, offset); }

CMappedMem::~CMappedMem() { Unmap(); }

bool CMappedMem::MapFile(CFile& file, size_t size, uint64_t offset)
{
    Unmap();
    auto& log = log4cpp::Category::getInstance("qw.file");
    if (!file.IsValid() || size == 0)
    {
        log.error("map %zu bytes at 0x%llx: %s", size, static_cast<unsigned long long>(offset),
                  file.IsValid() ? "empty size" : "file not open");
        return false;
    }
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const uint64_t page = pageSize > 0 ? static_cast<uint64_t>(pageSize) : 4096;
    const uint64_t base = offset & ~(page - 1);
    const size_t lead = static_cast<size_t>(offset - base);
    if (base > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) ||
        size > std::numeric_limits<size_t>::max() - lead)
    {
        log.error("map %zu bytes at 0x%llx: out of range", size, static_cast<unsigned long long>(offset));
        return false;
    }
    const size_t length = size + lead;
    void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, file.GetFd(), static_cast<off_t>(base));
    if (mapped == MAP_FAILED)
    {
        log.error("map %zu bytes of %s at 0x%llx failed: %s", size, file.GetPath().c_str(),
                  static_cast<unsigned long long>(offset), std::strerror(errno));
        return false;
    }
    m_Base = mapped;
    m_Length = length;
    m_Pointer = static_cast<uint8_t*>(mapped) + lead;
    m_Size = size;
    return true;
}

void CMappedMem::Unmap()
{
    if (m_Base != nullptr)
        ::munmap(m_Base, m_Length);
    m_Base = nullptr;
    m_Length = 0;
    m_Pointer = nullptr;
    m_Size = 0;
}
}  // namespace QW
