/*
 * Splits a request target into its path and decoded query parameters, and checks names meant to be
 * used as file names. Parse cuts at the separators first and decodes each name and value
 * afterwards, so an escaped "&" or "=" stays part of the text. The path is kept undecoded. Get and
 * GetAll then search the pairs in the order they were sent.
 */
#include "CApiUrl.h"

#include "Str.h"

namespace ZEL
{

bool CApiUrl::PercentDecode(const std::string& text, std::string& decoded)
{
    decoded.clear();
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
        {
            decoded += text[i];
            continue;
        }
        // Both digits must be present: "%4" has size 2, and 0 + 2 >= 2 refuses it.
        if (i + 2 >= text.size())
        {
            return false;
        }
        const int hi = QW::Str::HexDigit(text[i + 1]);
        const int lo = QW::Str::HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
        {
            return false;
        }
        decoded += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

bool CApiUrl::Parse(const std::string& target)
{
    m_Path.clear();
    m_Query.clear();
    if (target.empty() || target[0] != '/')
    {
        return false;
    }
    const auto mark = target.find('?');
    // Without a "?" mark is npos, and substr takes the whole target.
    m_Path = target.substr(0, mark);
    if (mark == std::string::npos)
    {
        return true;
    }
    const std::string query = target.substr(mark + 1);
    size_t start = 0;
    // "a=1&&b" gives ("a", "1") and ("b", ""): the empty part is skipped, and a name without "="
    // gets an empty value. Setting start past the last end finishes the loop.
    while (start <= query.size())
    {
        auto end = query.find('&', start);
        if (end == std::string::npos)
        {
            end = query.size();
        }
        const std::string part = query.substr(start, end - start);
        if (!part.empty())
        {
            const auto eq = part.find('=');
            std::string name;
            std::string value;
            if (!PercentDecode(part.substr(0, eq), name) ||
                (eq != std::string::npos && !PercentDecode(part.substr(eq + 1), value)))
            {
                return false;
            }
            m_Query.emplace_back(std::move(name), std::move(value));
        }
        start = end + 1;
    }
    return true;
}

std::vector<std::string> CApiUrl::GetAll(const std::string& name) const
{
    std::vector<std::string> values;
    for (const auto& [key, value] : m_Query)
    {
        if (key == name)
        {
            values.push_back(value);
        }
    }
    return values;
}

std::string CApiUrl::Get(const std::string& name) const
{
    for (const auto& [key, value] : m_Query)
    {
        if (key == name)
        {
            return value;
        }
    }
    return "";
}

bool CApiUrl::IsPlainFileName(const std::string& name)
{
    if (name.empty() || name.size() > 255 || name == "." || name == "..")
    {
        return false;
    }
    // Unsigned, because bytes from 0x80 up could be negative as plain char and would then be
    // refused as control characters, and UTF-8 names with them.
    for (unsigned char c : name)
    {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
        {
            return false;
        }
    }
    return true;
}
}  // namespace ZEL
