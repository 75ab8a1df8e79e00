#include "LogText.h"

#include <cstdint>
#include <cstdio>

namespace ZEL
{
namespace
{
// The length of the UTF-8 sequence at text[at] with its code point, or 0 when it is not one
// (overlong forms, surrogates and values past U+10FFFF included).
size_t Utf8Sequence(std::string_view text, size_t at, uint32_t& code)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length;
    uint32_t min;
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        length = 2;
        code = lead & 0x1F;
        min = 0x80;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        code = lead & 0x0F;
        min = 0x800;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        code = lead & 0x07;
        min = 0x10000;
    }
    else
    {
        return 0;
    }
    if (at + length > text.size())
    {
        return 0;
    }
    for (size_t i = 1; i < length; ++i)
    {
        if ((byte(at + i) & 0xC0) != 0x80)
        {
            return 0;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    {
        return 0;
    }
    return length;
}
}  // namespace

std::string LogText(std::string_view text)
{
    std::string safe;
    safe.reserve(text.size());
    char escape[16];
    for (size_t at = 0; at < text.size();)
    {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c < 0x7F)
        {
            if (c == '\\')
            {
                safe += '\\';
            }
            safe += static_cast<char>(c);
            ++at;
            continue;
        }
        if (c == '\n' || c == '\r' || c == '\t')
        {
            safe += c == '\n' ? "\\n" : (c == '\r' ? "\\r" : "\\t");
            ++at;
            continue;
        }
        uint32_t code = 0;
        const size_t length = c < 0x80 ? 0 : Utf8Sequence(text, at, code);
        if (length == 0)
        {
            // A C0 control, DEL, or a byte that does not start a valid sequence.
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            safe += escape;
            ++at;
            continue;
        }
        if (code <= 0x9F || code == 0x2028 || code == 0x2029)
        {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
            safe += escape;
        }
        else
        {
            safe.append(text.substr(at, length));
        }
        at += length;
    }
    return safe;
}
}  // namespace ZEL
