#pragma once

#include <cstdint>
#include <string>

namespace ZEL
{
class CDataEngine;
class CServerDataEngine;
class COid;
}  // namespace ZEL

// How the HDMI components read the value texts of their change events: a decimal number (a
// leading number counts, "12x" reads 12); a text that is not exactly the decimal form of its
// number is also tried, in any letter case, as "true" (1) or "false" (0); anything else keeps what
// the number read gave (0 when there is none).
namespace HdmiValueText
{
uint32_t Parse(const std::string& text);

// A variable as an unsigned number; 0 when it cannot be read.
uint32_t ReadUnsigned(const ZEL::CDataEngine& engine, const std::string& label, const ZEL::COid& inst);
// A number published as decimal text.
void Publish(ZEL::CServerDataEngine& engine, const std::string& label, const ZEL::COid& inst, uint32_t value);

// Stores a setting; `dirty` is set when the value changed.
template <class T>
void Store(T& setting, uint32_t value, bool& dirty)
{
    if (static_cast<uint32_t>(setting) != value)
    {
        setting = static_cast<T>(value);
        dirty = true;
    }
}
}  // namespace HdmiValueText
