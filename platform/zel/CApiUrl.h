#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ZEL
{
// The parts of a request target the management API looks at.
class CApiUrl
{
public:
    // Splits "path?query" into the path as sent and the decoded query parameters, in order
    // (a name may come more than once). False for a target that is not an absolute path or holds
    // a bad percent escape.
    bool Parse(const std::string& target);

    const std::string& GetPath() const { return m_Path; }

    // Every value of the parameter, in order; empty when absent.
    std::vector<std::string> GetAll(const std::string& name) const;
    // The first value of the parameter, or "" when absent.
    std::string Get(const std::string& name) const;

    // "%41" -> "A". "+" stays "+" (names and file names may hold it). False for a bad escape or an
    // escaped NUL.
    static bool PercentDecode(const std::string& text, std::string& decoded);

    // A name that stays inside the folder it is joined to: not empty, at most 255 bytes, neither
    // "." nor "..", no "/", "\", NUL or other control character.
    static bool IsPlainFileName(const std::string& name);

private:
    std::string m_Path;
    std::vector<std::pair<std::string, std::string>> m_Query;
};
}  // namespace ZEL
