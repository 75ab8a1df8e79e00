/*
 * Converts between unsigned numbers and the decimal or true/false texts the data engine holds, for
 * change events, variable reads and published results.
 */
#include "HdmiValueText.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "CServerDataEngine.h"
#include "ProductConstants.h"

namespace HdmiValueText
{
uint32_t Parse(const std::string& text)
{
    const long long number = std::strtoll(text.c_str(), nullptr, 10);
    // The cast keeps the low 32 bits, so "-1" gives 4294967295.
    const uint32_t value = static_cast<uint32_t>(number);
    // "12" returns here; "012" and "true" differ from their number's decimal form and go on to the
    // word tests.
    if (text == std::to_string(number))
    {
        return value;
    }
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "true")
    {
        return 1;
    }
    if (lower == "false")
    {
        return 0;
    }
    return value;
}

uint32_t ReadUnsigned(const ZEL::CDataEngine& engine, const std::string& label, const ZEL::COid& inst)
{
    return engine.GetVar(DB_AUTH_USER, label, inst).Val().ToUInt32(0);
}

void Publish(ZEL::CServerDataEngine& engine, const std::string& label, const ZEL::COid& inst, uint32_t value)
{
    engine.UpdateVar(label, inst, std::to_string(value));
}
}  // namespace HdmiValueText
