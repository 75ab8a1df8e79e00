#pragma once

#include <cstdint>
#include <string>

// How the HDMI components read the value texts of their change events: a decimal number (a
// leading number counts, "12x" reads 12); a text that is not exactly the decimal form of its
// number is also tried, in any letter case, as "true" (1) or "false" (0); anything else keeps what
// the number read gave (0 when there is none).
namespace HdmiValueText
{
uint32_t Parse(const std::string& text);
}
