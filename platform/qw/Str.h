#pragma once

#include <cstdint>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>

namespace QW
{
namespace Str
{
namespace INTERNAL
{
// Stream reads of the width classes every number type is read through. Each returns true when
// the text began with a number (an out-of-range one included, which gives the type's limit) and
// leaves value unchanged for an empty or all-blank text (ParseNumber makes that 0).
bool ReadNumber(const std::string& text, int32_t& value);
bool ReadNumber(const std::string& text, uint32_t& value);
bool ReadNumber(const std::string& text, int64_t& value);
bool ReadNumber(const std::string& text, uint64_t& value);
bool ReadNumber(const std::string& text, float& value);
bool ReadNumber(const std::string& text, double& value);
bool ReadNumber(const std::string& text, long double& value);

// 1 for "true", 0 for "false" (any letter case), -1 for every other text.
int BoolWord(const std::string& text);

template <class T>
struct WidthClass
{
    using Type = void;
};
template <class T>
    requires std::is_enum_v<T>
struct WidthClass<T>
{
    using Type = int32_t;
};
template <class T>
    requires std::is_floating_point_v<T>
struct WidthClass<T>
{
    using Type = T;
};
template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct WidthClass<T>
{
    using Type = std::conditional_t<(sizeof(T) <= 4),
                                    std::conditional_t<std::is_signed_v<T>, int32_t, uint32_t>,
                                    std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>>;
};
template <>
struct WidthClass<bool>
{
    using Type = uint32_t;
};
}  // namespace INTERNAL

// Integers and enums as decimal text (precision has no effect on them; enums as signed integers,
// the width FromStr reads them with, so a value goes out as it comes back); floating point as a
// stream writes it with that precision; anything else as a stream writes it.
template <class T>
std::string ToStr(const T& value, int precision = 6)
{
    if constexpr (std::is_same_v<T, bool>)
    {
        return value ? "1" : "0";
    }
    else if constexpr (std::is_enum_v<T>)
    {
        // Unscoped enums without negative values have an unsigned underlying type.
        using Signed_t = std::conditional_t<(sizeof(T) <= 4), int32_t, int64_t>;
        return ToStr(static_cast<Signed_t>(static_cast<std::underlying_type_t<T>>(value)));
    }
    else if constexpr (std::is_integral_v<T>)
    {
        // 8-bit integers are numbers here, never characters.
        if constexpr (std::is_signed_v<T>)
        {
            return std::to_string(static_cast<long long>(value));
        }
        else
        {
            return std::to_string(static_cast<unsigned long long>(value));
        }
    }
    else if constexpr (std::is_convertible_v<const T&, std::string>)
    {
        return std::string(value);
    }
    else
    {
        std::ostringstream out;
        if constexpr (std::is_floating_point_v<T>)
        {
            out << std::setprecision(precision);
        }
        out << value;
        return out.str();
    }
}

// Step 1 of FromStr: reads the leading number of text with a stream read of the target's width
// class. 32- and 64-bit integers and floating point read as themselves; enums as signed 32-bit;
// 8- and 16-bit integers as the 32-bit type of their signedness, keeping the low bits ("300" gives
// 44 as uint8_t); bool as unsigned 32-bit, any number but 0 being true. Leading blanks are
// skipped, reading stops at the first character that cannot continue the number, a text that
// does not begin with a number (an empty or all-blank one too) gives 0 and an out-of-range number
// the limit of the width class. Returns true when a number was read.
template <class T>
bool ParseNumber(const std::string& text, T& value)
{
    using Read_t = typename INTERNAL::WidthClass<T>::Type;
    static_assert(!std::is_void_v<Read_t>, "ParseNumber reads numbers and enums only");
    Read_t read{};  // stays 0 when the text is empty or blank
    const bool number = INTERNAL::ReadNumber(text, read);
    if constexpr (std::is_same_v<T, bool>)
    {
        value = read != 0;
    }
    else
    {
        value = static_cast<T>(read);  // integers: the low bits (two's complement)
    }
    return number;
}

// Step 2 of FromStr: when text is not exactly ToStr(value), the lower-cased text "true" sets 1
// and "false" sets 0; any other text changes nothing. Returns true when it set a word.
template <class T>
bool ParseBoolWord(const std::string& text, T& value)
{
    if (ToStr(value) == text)
    {
        return false;
    }
    const int word = INTERNAL::BoolWord(text);
    if (word < 0)
    {
        return false;
    }
    if constexpr (std::is_same_v<T, bool>)
    {
        value = word == 1;
    }
    else
    {
        value = static_cast<T>(word);
    }
    return true;
}

// Text to number in the two steps above ("7" 7, " 7" 7, "12abc" 12, "abc" 0, "TRUE" 1,
// "false" 0, "yes" 0, "" 0). Returns true when step 1 read a number or step 2 a word, so a caller
// that must keep its value on text that holds neither parses into a temporary.
template <class T>
bool FromStr(const std::string& text, T& value)
{
    const bool number = ParseNumber(text, value);
    const bool word = ParseBoolWord(text, value);
    return number || word;
}

// The value of one hexadecimal digit (either case), -1 for any other character.
int HexDigit(char c);

// printf-style text.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
}  // namespace Str
}  // namespace QW
