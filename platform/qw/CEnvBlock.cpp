#include "CEnvBlock.h"

#include "CFile.h"

#include <string_view>

#include <log4cpp/Category.hh>

namespace QW
{
namespace
{
std::string_view Trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}
}  // namespace

CEnvBlock::CEnvBlock(const std::string& path)
{
    auto& log = log4cpp::Category::getInstance("qw.file");
    CFile file(path, 0, 1, false);
    if (!file.IsValid())
    {
        log.debug("key=value file %s cannot be opened", path.c_str());
        return;
    }
    std::string text;
    char chunk[4096];
    for (;;)
    {
        const int64_t n = file.Read(chunk, sizeof(chunk));
        if (n < 0)
        {
            log.error("key=value file %s cannot be read", path.c_str());
            return;
        }
        if (n == 0)
            break;
        text.append(chunk, static_cast<size_t>(n));
        if (text.size() > kMaxBytes)
        {
            log.error("key=value file %s is larger than %zu bytes", path.c_str(), kMaxBytes);
            return;
        }
    }
    Parse(text.data(), text.size());
}

CEnvBlock::CEnvBlock(const CSlice<unsigned char>& bytes)
{
    if (!bytes.HasBuffer())
        return;
    Parse(reinterpret_cast<const char*>(bytes.Data()), bytes.Length());
}

void CEnvBlock::Parse(const char* text, size_t n)
{
    m_Loaded = true;
    std::string_view rest(text, n);
    while (!rest.empty())
    {
        const size_t end = rest.find('\n');
        std::string_view line = Trimmed(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const size_t equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string_view::npos)
            continue;
        const std::string_view key = Trimmed(line.substr(0, equals));
        std::string_view value = Trimmed(line.substr(equals + 1));
        if (key.empty())
            continue;
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        m_Values[std::string(key)] = std::string(value);
    }
}

std::string CEnvBlock::GetValue(const std::string& key, const std::string& def) const
{
    const auto found = m_Values.find(key);
    return found == m_Values.end() ? def : found->second;
}
}  // namespace QW
