// ZEL::CApiJson: the JSON bodies of the management API's requests, on their own (api_session reaches
// them through a whole request).

#include "CApiJson.h"
#include "FuzzSupport.h"

#include <functional>

namespace
{
size_t Depth(const nlohmann::json& value)
{
    size_t deepest = 0;
    if (value.is_structured())
    {
        for (const auto& child : value)
        {
            deepest = std::max(deepest, Depth(child));
        }
        return deepest + 1;
    }
    return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nlohmann::json value;
    const ZEL::CApiJson::Parse_e parsed = ZEL::CApiJson::Parse(FuzzSupport::Text(data, size), value);
    if (parsed != ZEL::CApiJson::PARSE_OK)
    {
        FUZZ_CHECK(value.is_null());
        return 0;
    }
    FUZZ_CHECK(Depth(value) <= ZEL::CApiJson::MAX_DEPTH);
    // What is written out reads back as the same value (texts that are not UTF-8 are replaced on the
    // way out, so only the second trip must be exact).
    const std::string text = ZEL::CApiJson::Text(value);
    nlohmann::json again;
    FUZZ_CHECK(ZEL::CApiJson::Parse(text, again) == ZEL::CApiJson::PARSE_OK);
    FUZZ_CHECK(ZEL::CApiJson::Text(again) == text);
    return 0;
}
