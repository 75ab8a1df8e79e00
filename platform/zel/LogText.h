#pragma once

#include <string>
#include <string_view>

namespace ZEL
{
// A text from outside (a client's label, value, path or name) made safe to put into a log line:
// control characters (C0, DEL, C1), the line and paragraph separators and bytes that are not
// UTF-8 are written as escapes ("\n", "\t", "\x1b", "\u0085", "\u2028"), and a backslash as "\\",
// so such a text can neither forge a line nor reach a terminal as a command, and every escape
// reads back unambiguously. Valid UTF-8 otherwise stays as it is.
std::string LogText(std::string_view text);
}  // namespace ZEL
