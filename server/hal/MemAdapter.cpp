#include "MemAdapter.h"

#include <log4cpp/Category.hh>

namespace
{
log4cpp::Category& Log()
{
    return log4cpp::Category::getInstance("korvalen.memadapter");
}
}  // namespace

MemAdapter::MemAdapter(uint32_t physicalBase, uint32_t size) : MemAdapter(physicalBase, size, nullptr) {}

MemAdapter::MemAdapter(uint32_t physicalBase, uint32_t size, IMemAdapter& store)
    : MemAdapter(physicalBase, size, &store)
{
}

MemAdapter::MemAdapter(uint32_t physicalBase, uint32_t size, IMemAdapter* store)
    : m_Base(physicalBase), m_Size(size), m_Store(store)
{
    if (m_Store != nullptr)
    {
        return;
    }
    // The arguments every "/dev/mem" mapping of the system uses: read-write, synchronous.
    if (m_File.Open("/dev/mem", 1, 1, true))
    {
        m_Mem.MapFile(m_File, m_Size, m_Base);
    }
    if (!m_Mem.IsValid())
    {
        Log().error("%s(): cannot map 0x%x bytes at physical 0x%08x", "MemAdapter", m_Size, m_Base);
    }
}

MemAdapter::~MemAdapter()
{
    m_Mem.Unmap();
    m_File.Close();
}

bool MemAdapter::CheckAccess(uint32_t offset, const char* function)
{
    // Not the virtual form: a derived window already holds its lock around the access.
    if (!MemAdapter::IsValid())
    {
        if (!m_InvalidLogged.exchange(true))
        {
            Log().error("%s(): window at physical 0x%08x is not mapped: reads give 0, writes are dropped",
                        function, m_Base);
        }
        return false;
    }
    if ((offset & 3U) != 0 || offset >= m_Size || m_Size - offset < 4)
    {
        if (!m_OffsetLogged.exchange(true))
        {
            Log().error("%s(): offset 0x%x refused (window size 0x%x, 4-aligned words only)", function,
                        offset, m_Size);
        }
        return false;
    }
    return true;
}

uint32_t MemAdapter::Read(uint32_t offset)
{
    if (!CheckAccess(offset, "Read"))
    {
        return 0;
    }
    if (m_Store != nullptr)
    {
        return m_Store->Read(offset);
    }
    return *reinterpret_cast<volatile uint32_t*>(m_Mem.GetPointer() + offset);
}

void MemAdapter::Write(uint32_t offset, uint32_t value)
{
    if (!CheckAccess(offset, "Write"))
    {
        return;
    }
    if (m_Store != nullptr)
    {
        m_Store->Write(offset, value);
        return;
    }
    *reinterpret_cast<volatile uint32_t*>(m_Mem.GetPointer() + offset) = value;
}

bool MemAdapter::IsValid() const
{
    if (m_Store != nullptr)
    {
        return m_Store->IsValid();
    }
    return m_Mem.IsValid();
}

uint32_t MemAdapter::ReadPhysicalAddr(uint32_t address)
{
    // An address below the base wraps to an offset past the window and is refused there.
    return Read(address - m_Base);
}

void MemAdapter::WritePhysicalAddr(uint32_t address, uint32_t value)
{
    Write(address - m_Base, value);
}
