#include "PtpHal.h"

PtpHal::PtpHal(IMemAdapter& mem) : m_Log(log4cpp::Category::getInstance("kvz.PtpHal")), m_Mem(mem) {}

int PtpHal::Read(uint32_t address, uint32_t* value)
{
    if (value == nullptr)
    {
        m_Log.error("Read of 0x%x without a place for the value", address);
        return -1;
    }
    *value = m_Mem.Read(address);
    return 0;
}

int PtpHal::Write(uint32_t address, uint32_t value)
{
    m_Mem.Write(address, value);
    return 0;
}

int PtpHal::ReadBlock(uint32_t count, uint32_t* addresses, uint32_t* values)
{
    if (count > 0 && (addresses == nullptr || values == nullptr))
    {
        m_Log.error("ReadBlock of %u registers without its address or value list", count);
        return -1;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        values[i] = m_Mem.Read(addresses[i]);
    }
    return 0;
}
