#include "CIpAddress.h"

#include <cstdio>

namespace QW
{
CIpAddress::CIpAddress(const std::string& text)
{
    Parse(text, *this);
}

bool CIpAddress::Parse(const std::string& text, CIpAddress& address)
{
    uint32_t value = 0;
    size_t pos = 0;
    for (int octet = 0; octet < 4; ++octet)
    {
        if (octet > 0)
        {
            if (pos >= text.size() || text[pos] != '.')
            {
                return false;
            }
            ++pos;
        }
        // Leading zeros read as decimal (the padded form reads back); never as octal.
        unsigned number = 0;
        size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 3)
        {
            number = number * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || number > 255)
        {
            return false;
        }
        value = (value << 8) | number;
    }
    if (pos != text.size())
    {
        return false;
    }
    address.m_Value = value;
    return true;
}

std::string CIpAddress::GetIp(bool pad) const
{
    char text[16];
    std::snprintf(text, sizeof(text), pad ? "%03u.%03u.%03u.%03u" : "%u.%u.%u.%u", static_cast<unsigned>((*this)[0]),
                  static_cast<unsigned>((*this)[1]), static_cast<unsigned>((*this)[2]),
                  static_cast<unsigned>((*this)[3]));
    return text;
}

uint8_t CIpAddress::operator[](unsigned i) const
{
    if (i > 3)
    {
        return 0;
    }
    return static_cast<uint8_t>(m_Value >> (8 * (3 - i)));
}

bool CIpAddress::IsUnicast() const
{
    const uint8_t first = (*this)[0];
    return first >= 1 && first <= 223;
}

bool CIpAddress::IsMulticast() const
{
    const uint8_t first = (*this)[0];
    return first >= 224 && first <= 239;
}

std::string CIpAddress::GetNetworkText(const CIpAddress& mask) const
{
    unsigned length = 0;
    while (length < 32 && (mask.m_Value & (0x80000000u >> length)) != 0)
    {
        ++length;
    }
    return CIpAddress(m_Value & mask.m_Value).GetIp() + "/" + std::to_string(length);
}
}  // namespace QW
