// ZEL::CPattern: the instance and name patterns of client reads and event-stream filters.

#include "CPattern.h"
#include "FuzzSupport.h"

#include <vector>

namespace
{
// The rule said plainly, to hold the fast matcher to: matches[i][j] tells whether the first i
// pattern characters match the first j text characters.
bool Reference(const std::string& pattern, const std::string& text)
{
    std::vector<std::vector<bool>> matches(pattern.size() + 1, std::vector<bool>(text.size() + 1, false));
    matches[0][0] = true;
    for (size_t i = 1; i <= pattern.size(); ++i)
    {
        for (size_t j = 0; j <= text.size(); ++j)
        {
            if (pattern[i - 1] == '%')
            {
                matches[i][j] = matches[i - 1][j] || (j > 0 && matches[i][j - 1]);
            }
            else
            {
                matches[i][j] = j > 0 && pattern[i - 1] == text[j - 1] && matches[i - 1][j - 1];
            }
        }
    }
    return matches[pattern.size()][text.size()];
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto parts = FuzzSupport::Parts(data, size, 2);
    const std::string& pattern = parts[0];
    const std::string text = parts.size() > 1 ? parts[1] : pattern;
    const bool match = ZEL::CPattern::Match(pattern, text);
    if (pattern.size() * text.size() <= 1 << 16)
    {
        FUZZ_CHECK(match == Reference(pattern, text));
    }
    if (ZEL::CPattern::IsExact(pattern))
    {
        FUZZ_CHECK(match == (pattern == text));
    }
    FUZZ_CHECK(ZEL::CPattern::Match(text, text));
    FUZZ_CHECK(ZEL::CPattern::Match("%", text));
    FUZZ_CHECK(!match || ZEL::CPattern::Match("%" + pattern + "%", text));

    const std::string label = ZEL::CPattern::LabelPart(pattern);
    FUZZ_CHECK(pattern.rfind(label, 0) == 0);
    FUZZ_CHECK(label.find_first_of(".%") == std::string::npos);
    FUZZ_CHECK(ZEL::CPattern::IsBareLabel(pattern) == (label == pattern));
    return 0;
}
