#include "CApiJson.h"

namespace ZEL
{
CApiJson::Parse_e CApiJson::Parse(const std::string& text, nlohmann::json& value)
{
    using Event_e = nlohmann::json::parse_event_t;
    bool tooDeep = false;
    value = nlohmann::json::parse(
        text,
        [&tooDeep](int depth, Event_e event, nlohmann::json&) {
            if ((event == Event_e::object_start || event == Event_e::array_start) &&
                depth >= static_cast<int>(MAX_DEPTH))
            {
                tooDeep = true;
            }
            return !tooDeep;
        },
        false);
    if (tooDeep || value.is_discarded())
    {
        value = nlohmann::json();
        return tooDeep ? PARSE_TOO_DEEP : PARSE_MALFORMED;
    }
    return PARSE_OK;
}

std::string CApiJson::Text(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace ZEL
