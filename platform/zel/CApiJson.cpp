#include "CApiJson.h"

#include <algorithm>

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

void CApiJson::AppendString(std::string& out, std::string_view text)
{
    // Most texts are printable ASCII with nothing to escape: those are copied as they stand.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return c >= 0x20 && c != '"' && c != '\\' && static_cast<unsigned char>(c) < 0x80;
    });
    if (!plain)
    {
        out += Text(nlohmann::json(std::string(text)));
        return;
    }
    out += '"';
    out.append(text);
    out += '"';
}
}  // namespace ZEL
