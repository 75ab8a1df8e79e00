#include "COid.h"

#include <log4cpp/Category.hh>

#include <algorithm>
#include <limits>

namespace ZEL
{
namespace
{
log4cpp::Category& Log() { return log4cpp::Category::getInstance("zel.oid"); }
}  // namespace

bool COid::Parse(const std::string& text, COid& out)
{
    std::vector<Component_t> components;
    size_t i = 0;
    if (!text.empty() && text[0] == '.')
    {
        i = 1;
        if (text.size() == 1)
        {
            return false;
        }
    }
    while (i < text.size())
    {
        Component_t value = 0;
        size_t digits = 0;
        for (; i < text.size() && text[i] != '.'; ++i, ++digits)
        {
            const char c = text[i];
            if (c < '0' || c > '9')
            {
                return false;
            }
            const Component_t d = static_cast<Component_t>(c - '0');
            if (value > (std::numeric_limits<Component_t>::max() - d) / 10)
            {
                return false;
            }
            value = value * 10 + d;
        }
        if (digits == 0)
        {
            return false;  // ".." or a trailing "."
        }
        components.push_back(value);
        if (i < text.size())
        {
            ++i;  // the "."
            if (i == text.size())
            {
                return false;
            }
        }
    }
    out.m_Components = std::move(components);
    return true;
}

COid::COid(const std::string& text)
{
    Parse(text, *this);
}

COid::COid(const char* text)
{
    if (text != nullptr)
    {
        Parse(text, *this);
    }
}

std::string COid::OidStr() const
{
    std::string text;
    text.reserve(m_Components.size() * 4);
    for (Component_t c : m_Components)
    {
        text += '.';
        text += std::to_string(c);
    }
    return text;
}

COid::Component_t COid::GetDigitL(unsigned n) const
{
    return n < m_Components.size() ? m_Components[n] : 0;
}

std::string COid::OidSubStrR(unsigned n) const
{
    if (n >= m_Components.size())
    {
        return OidStr();
    }
    return COid(std::vector<Component_t>(m_Components.end() - n, m_Components.end())).OidStr();
}

COid COid::operator+(const COid& other) const
{
    COid sum(*this);
    sum += other;
    return sum;
}

COid& COid::operator+=(const COid& other)
{
    m_Components.insert(m_Components.end(), other.m_Components.begin(), other.m_Components.end());
    return *this;
}

bool COid::StartsWith(const COid& prefix) const
{
    return prefix.m_Components.size() <= m_Components.size() &&
           std::equal(prefix.m_Components.begin(), prefix.m_Components.end(), m_Components.begin());
}

COid COid::Str2Oid(const std::string& text, bool lengthPrefix)
{
    std::vector<Component_t> components;
    components.reserve(text.size() + (lengthPrefix ? 1 : 0));
    if (lengthPrefix)
    {
        components.push_back(text.size());
    }
    for (char c : text)
    {
        components.push_back(static_cast<unsigned char>(c));
    }
    return COid(std::move(components));
}

COid COid::FormatArgs(const char* fmt, const std::vector<FormatArg_t>& args)
{
    const std::string format = fmt != nullptr ? fmt : "";
    if (format.size() != args.size())
    {
        Log().error("Format(\"%s\"): %zu arguments for %zu format characters", format.c_str(),
                    args.size(), format.size());
        return COid();
    }
    COid result;
    for (size_t i = 0; i < format.size(); ++i)
    {
        const FormatArg_t& arg = args[i];
        switch (format[i])
        {
            case 'v':
            case 's':
                if (const std::string* text = std::get_if<std::string>(&arg))
                {
                    result += Str2Oid(*text, format[i] == 'v');
                    continue;
                }
                break;
            case 'u':
                if (const uint64_t* number = std::get_if<uint64_t>(&arg))
                {
                    result.m_Components.push_back(*number);
                    continue;
                }
                break;
            default:
                Log().error("Format(\"%s\"): unknown format character '%c'", format.c_str(), format[i]);
                return COid();
        }
        Log().error("Format(\"%s\"): argument %zu does not fit '%c'", format.c_str(), i + 1, format[i]);
        return COid();
    }
    return result;
}
}  // namespace ZEL
