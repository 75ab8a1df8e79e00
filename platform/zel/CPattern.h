#pragma once

#include <string>

namespace ZEL
{
// Instance and name patterns: "%" matches any run of characters (possibly empty, "." included) and
// every other character matches itself.
class CPattern
{
public:
    // True when text matches pattern as a whole.
    static bool Match(const std::string& pattern, const std::string& text);

    // True when the pattern holds no "%" (it names one text exactly).
    static bool IsExact(const std::string& pattern);

    // A name pattern is a bare label, or a label followed by an instance pattern. Gives the label
    // part (up to the first "." or "%"); a label never holds either character.
    static std::string LabelPart(const std::string& namePattern);

    // True when the name pattern is a bare label (every instance of it).
    static bool IsBareLabel(const std::string& namePattern);
};
}  // namespace ZEL
