#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ZEL
{
// JSON as the management API reads and writes it.
class CApiJson
{
public:
    // The deepest nesting of arrays and objects a body may have.
    static constexpr size_t MAX_DEPTH = 64;

    enum Parse_e
    {
        PARSE_OK,
        PARSE_MALFORMED,
        PARSE_TOO_DEEP
    };

    // Parses a request body. Copying, comparing or writing out a JSON value recurses once per
    // level, so a deep body would take a thread's stack long after it was read: the depth is
    // bounded while parsing, and once a container opens past MAX_DEPTH the parser keeps nothing
    // more, so no deep value is ever built. value is null unless PARSE_OK.
    static Parse_e Parse(const std::string& text, nlohmann::json& value);

    // The text of an answer or an event. Client texts (upload names, targets, values) need not be
    // UTF-8: such bytes are replaced, so no answer or event is lost to them.
    static std::string Text(const nlohmann::json& value);
    // Appends text as a JSON string, quoted, exactly as Text writes it inside a value.
    static void AppendString(std::string& out, std::string_view text);
};
}  // namespace ZEL
