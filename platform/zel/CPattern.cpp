/*
 * Tests texts against "%" patterns and cuts a name pattern at its first "." or "%", with no state
 * kept between calls.
 */
#include "CPattern.h"

namespace ZEL
{
bool CPattern::Match(const std::string& pattern, const std::string& text)
{
    // Greedy match with one back-track point: the last "%" seen.
    size_t p = 0;
    size_t t = 0;
    size_t starP = std::string::npos;
    size_t starT = 0;
    while (t < text.size())
    {
        if (p < pattern.size() && pattern[p] == '%')
        {
            starP = p++;
            starT = t;
        }
        else if (p < pattern.size() && pattern[p] == text[t])
        {
            ++p;
            ++t;
        }
        else if (starP != std::string::npos)
        {
            // Lets the last "%" take one more character and retries: "%ab" on "aab" fails at the
            // second "a", then matches from there.
            p = starP + 1;
            t = ++starT;
        }
        else
        {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '%')
    {
        ++p;
    }
    return p == pattern.size();
}

bool CPattern::IsExact(const std::string& pattern)
{
    return pattern.find('%') == std::string::npos;
}

std::string CPattern::LabelPart(const std::string& namePattern)
{
    // Without either character the search gives npos, so substr returns the whole text.
    return namePattern.substr(0, namePattern.find_first_of(".%"));
}

bool CPattern::IsBareLabel(const std::string& namePattern)
{
    return namePattern.find_first_of(".%") == std::string::npos;
}
}  // namespace ZEL
