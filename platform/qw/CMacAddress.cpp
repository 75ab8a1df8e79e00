#include "CMacAddress.h"

#include <cstdio>

#include "Str.h"

namespace QW
{
CMacAddress::CMacAddress(const std::string& text)
{
    Set(text);
}

bool CMacAddress::Set(const std::string& text)
{
    // Six two-digit octets, either all joined or all separated by one and the same ':' or '-'.
    size_t step = 0;
    char separator = 0;
    if (text.size() == 12)
    {
        step = 2;
    }
    else if (text.size() == 17 && (text[2] == ':' || text[2] == '-'))
    {
        step = 3;
        separator = text[2];
    }
    else
    {
        return false;
    }
    uint64_t value = 0;
    for (size_t octet = 0; octet < 6; ++octet)
    {
        const size_t at = octet * step;
        if (separator != 0 && octet > 0 && text[at - 1] != separator)
        {
            return false;
        }
        const int high = Str::HexDigit(text[at]);
        const int low = Str::HexDigit(text[at + 1]);
        if (high < 0 || low < 0)
        {
            return false;
        }
        value = (value << 8) | static_cast<uint64_t>(high * 16 + low);
    }
    m_Value = value;
    return true;
}

uint8_t CMacAddress::operator[](unsigned i) const
{
    if (i > 5)
    {
        return 0;
    }
    return static_cast<uint8_t>(m_Value >> (8 * (5 - i)));
}

std::string CMacAddress::ToString(bool sdpForm) const
{
    const char* format = sdpForm ? "%02X-%02X-%02X-%02X-%02X-%02X" : "%02x:%02x:%02x:%02x:%02x:%02x";
    char text[18];
    std::snprintf(text, sizeof(text), format, static_cast<unsigned>((*this)[0]), static_cast<unsigned>((*this)[1]),
                  static_cast<unsigned>((*this)[2]), static_cast<unsigned>((*this)[3]),
                  static_cast<unsigned>((*this)[4]), static_cast<unsigned>((*this)[5]));
    return text;
}
}  // namespace QW
