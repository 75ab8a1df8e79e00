#include "Str.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <locale>
#include <vector>

namespace QW
{
namespace Str
{
namespace INTERNAL
{
namespace
{
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether the stream read starts on a number: blanks, an optional sign, then a digit (or, for
// floating point, a point followed by a digit).
bool BeginsWithNumber(const std::string& text, bool floating)
{
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
    {
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    {
        ++i;
    }
    if (i < text.size() && IsDigit(text[i]))
    {
        return true;
    }
    return floating && i + 1 < text.size() && text[i] == '.' && IsDigit(text[i + 1]);
}

template <class T>
bool Read(const std::string& text, T& value)
{
    if (text.find_first_not_of(" \t\n\v\f\r") == std::string::npos)
    {
        return false;  // the stream would store nothing
    }
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    T read{};
    in >> read;  // 0 when no number, the limit when out of range
    value = read;
    return BeginsWithNumber(text, std::is_floating_point_v<T>);
}
}  // namespace

bool ReadNumber(const std::string& text, int32_t& value) { return Read(text, value); }
bool ReadNumber(const std::string& text, uint32_t& value) { return Read(text, value); }
bool ReadNumber(const std::string& text, int64_t& value) { return Read(text, value); }
bool ReadNumber(const std::string& text, uint64_t& value) { return Read(text, value); }
bool ReadNumber(const std::string& text, float& value) { return Read(text, value); }
bool ReadNumber(const std::string& text, double& value) { return Read(text, value); }
bool ReadNumber(const std::string& text, long double& value) { return Read(text, value); }

int BoolWord(const std::string& text)
{
    if (text.size() != 4 && text.size() != 5)
    {
        return -1;
    }
    std::string lower(text);
    for (char& c : lower)
    {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (lower == "true")
    {
        return 1;
    }
    if (lower == "false")
    {
        return 0;
    }
    return -1;
}
}  // namespace INTERNAL

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    return -1;
}

std::string Format(const char* fmt, ...)
{
    if (fmt == nullptr)
    {
        return std::string();
    }
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int needed = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string out;
    if (needed > 0)
    {
        std::vector<char> buffer(static_cast<size_t>(needed) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), fmt, again);
        out.assign(buffer.data(), static_cast<size_t>(needed));
    }
    va_end(again);
    return out;
}
}  // namespace Str
}  // namespace QW
