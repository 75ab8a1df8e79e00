#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace ZEL
{
// An object instance: a sequence of unsigned components written as dotted text (".1.1.1.1").
// Components are 64 bits wide so a row named by a nanosecond tick count fits.
class COid
{
public:
    using Component_t = uint64_t;

    COid() = default;
    // ".0", ".1.1.1.1", or the same without the leading "." ("12345" is ".12345"). Text that is
    // not dotted decimal (letters, empty components, a component beyond 64 bits) gives the empty
    // instance.
    COid(const std::string& text);  // NOLINT: implicit on purpose, instances travel as text
    COid(const char* text);         // NOLINT
    // ".n"; any integer type, so COid(0) is ".0" rather than an empty text.
    template <class T>
        requires(std::integral<T> && !std::same_as<T, bool>)
    explicit COid(T n) : m_Components{static_cast<Component_t>(n)}
    {
    }
    // ".a.b"
    COid(uint32_t a, uint32_t b) : m_Components{a, b} {}
    explicit COid(std::vector<Component_t> components) : m_Components(std::move(components)) {}

    // Parses text as the text constructor does, telling whether it was dotted decimal; out is
    // left unchanged when it was not. "" is the empty instance and parses.
    static bool Parse(const std::string& text, COid& out);

    // The dotted text, each component in decimal; "" for the empty instance.
    std::string OidStr() const;

    // The n-th component from the left, counting from 0; 0 when there are fewer components.
    Component_t GetDigitL(unsigned n) const;
    // The last n components as dotted text ("" for n = 0); the whole text when there are fewer.
    std::string OidSubStrR(unsigned n) const;

    COid operator+(const COid& other) const;
    COid& operator+=(const COid& other);

    size_t Size() const { return m_Components.size(); }
    bool IsEmpty() const { return m_Components.empty(); }
    const std::vector<Component_t>& Components() const { return m_Components; }

    // Whether this instance begins with every component of prefix (an empty prefix always does).
    bool StartsWith(const COid& prefix) const;

    bool operator==(const COid& other) const { return m_Components == other.m_Components; }
    bool operator!=(const COid& other) const { return m_Components != other.m_Components; }
    // Component by component as numbers, a shorter instance first: ".1" < ".1.2" < ".2" < ".10".
    // (Spelled out: the vector's own comparison goes through a three-way compare that is not inlined.)
    bool operator<(const COid& other) const
    {
        return std::lexicographical_compare(m_Components.begin(), m_Components.end(), other.m_Components.begin(),
                                            other.m_Components.end());
    }

    // One component per byte of text, its value ("Edid" is ".69.100.105.100"); with lengthPrefix
    // the byte count comes first. The same text always gives the same instance, and a text that
    // extends another gives an instance text that contains the shorter one's. Never change this
    // form: saved values and stored texts hold instances made by it.
    static COid Str2Oid(const std::string& text, bool lengthPrefix = false);

    // Builds an instance from a format in which each character takes one argument, in order:
    // 'v' a text as Str2Oid(text, true), 's' a text as Str2Oid(text, false), 'u' one unsigned
    // number. An unknown format character, an argument of the wrong kind or a count that does not
    // match gives the empty instance (and is logged).
    template <class... A>
    static COid Format(const char* fmt, const A&... args)
    {
        std::vector<FormatArg_t> list;
        list.reserve(sizeof...(A));
        (list.push_back(ToFormatArg(args)), ...);
        return FormatArgs(fmt, list);
    }

private:
    using FormatArg_t = std::variant<std::monostate, std::string, uint64_t>;

    template <class T>
    static FormatArg_t ToFormatArg(const T& arg)
    {
        if constexpr (std::is_convertible_v<const T&, std::string>)
        {
            return FormatArg_t(std::string(arg));
        }
        else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>)
        {
            return FormatArg_t(static_cast<uint64_t>(arg));
        }
        else
        {
            return FormatArg_t();
        }
    }
    static COid FormatArgs(const char* fmt, const std::vector<FormatArg_t>& args);

    std::vector<Component_t> m_Components;
};
}  // namespace ZEL

template <>
struct std::hash<ZEL::COid>
{
    size_t operator()(const ZEL::COid& oid) const noexcept
    {
        size_t h = oid.Size();
        for (ZEL::COid::Component_t c : oid.Components())
        {
            h ^= std::hash<ZEL::COid::Component_t>()(c) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        }
        return h;
    }
};
