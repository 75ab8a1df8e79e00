#include "ChipModel.h"

#include <cstdio>

std::string ChipPlace_t::StateFile(const std::string& what) const
{
    char name[32];
    std::snprintf(name, sizeof name, "/i2c-%d-0x%02x.", bus, unsigned(address));
    return stateFolder + name + what;
}

bool CChipModel::WriteBlock(uint8_t reg, const uint8_t* data, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (!WriteRegister(static_cast<uint8_t>(reg + i), data[i]))
            return false;
    }
    m_Pointer = static_cast<uint8_t>(reg + count);
    return true;
}

bool CChipModel::ReadBlock(uint8_t reg, uint8_t* out, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (!ReadRegister(static_cast<uint8_t>(reg + i), out[i]))
            return false;
    }
    m_Pointer = static_cast<uint8_t>(reg + count);
    return true;
}

bool CChipModel::Send(const uint8_t* data, size_t count)
{
    // An empty message only addresses the chip, which acknowledges it.
    if (count == 0)
        return true;
    m_Pointer = data[0];
    return WriteBlock(m_Pointer, data + 1, count - 1);
}

bool CChipModel::Receive(uint8_t* out, size_t count) { return ReadBlock(m_Pointer, out, count); }
