// ZEL::CPattern: the instance and name patterns of client reads and event-stream filters.

#include "CPattern.h"
#include "FuzzSupport.h"

#include <vector>

namespace
{
// The rule said plainly, to hold the fast matcher to: row[j] tells whether the pattern's first i
// characters match the text's first j.
bool Reference(const std::string& pattern, const std::string& text)
{
    std::vector<char> row(text.size() + 1, 0);
    row[0] = 1;
    for (const char p : pattern)
    {
        std::vector<char> next(text.size() + 1, 0);
        for (size_t j = 0; j <= text.size(); ++j)
        {
            next[j] =
                p == '%' ? (row[j] || (j > 0 && next[j - 1])) : (j > 0 && p == text[j - 1] && row[j - 1]);
        }
        row.swap(next);
    }
    return row[text.size()] != 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto parts = FuzzSupport::Parts(data, size, 2);
    const std::string& pattern = parts[0];
    const std::string text = parts.size() > 1 ? parts[1] : pattern;
    const bool match = ZEL::CPattern::Match(pattern, text);
    if (pattern.size() * text.size() <= 1 << 12)  // the reference is slow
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
