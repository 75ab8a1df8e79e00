/*
 * Turns a remote address text into the URLs it stands for and masks the credentials in such texts.
 * The functions keep no state and hand their results back through the return value and the out
 * parameters. Expand works alone, while HideUserInfo walks the text by calling UserInfo
 * repeatedly, each time from the position reached before.
 */
#include "RemoteList.h"

#include <algorithm>

namespace RemoteList
{
bool Expand(const std::string& text, std::vector<std::string>& urls, std::string& fileName, std::string& error)
{
    urls.clear();
    const size_t slash = text.rfind('/');
    fileName = slash == std::string::npos ? text : text.substr(slash + 1);
    if (fileName.empty() || fileName == "." || fileName == "..")
    {
        error = "the address names no file";
        return false;
    }
    const size_t open = text.find('{');
    if (open == std::string::npos)
    {
        urls.push_back(text);
        return true;
    }
    const size_t close = text.find('}', open);
    const size_t listEnd = close == std::string::npos ? text.size() : close;
    const std::string list = text.substr(open + 1, listEnd - open - 1);
    const std::string prefix = text.substr(0, open);
    const std::string suffix = close == std::string::npos ? "" : text.substr(close + 1);
    size_t at = 0;
    while (at <= list.size())
    {
        // Without a further comma the piece runs to the end of the list and `at` then passes its
        // size, which ends the loop: "a,b" gives pieces at 0 and 2 and stops at 4.
        const size_t comma = std::min(list.find(',', at), list.size());
        const std::string piece = list.substr(at, comma - at);
        if (!piece.empty())
        {
            // Tested before adding, so exactly 255 URLs pass and the next non-empty piece fails.
            // Clearing the list keeps a caller from seeing a partial result.
            if (urls.size() == MAX_ALTERNATIVES)
            {
                urls.clear();
                error = "more than " + std::to_string(MAX_ALTERNATIVES) + " alternatives";
                return false;
            }
            urls.push_back(prefix + piece + suffix);
        }
        at = comma + 1;
    }
    return true;
}

size_t UserInfo(const std::string& text, size_t from, size_t& length, size_t& next)
{
    const size_t scheme = text.find("://", from);
    if (scheme == std::string::npos)
    {
        next = std::string::npos;
        return std::string::npos;
    }
    const size_t start = scheme + 3;
    // Set before the "@" is looked for, so a URL without user information still moves the caller
    // forward.
    next = start;
    const size_t end = std::min(text.find_first_of("/?#", start), text.size());
    const size_t at = end == start ? std::string::npos : text.rfind('@', end - 1);
    if (at == std::string::npos || at < start)
        return std::string::npos;
    length = at + 1 - start;
    return start;
}

std::string HideUserInfo(const std::string& text, const std::string& shown)
{
    std::string result = text;
    const std::string replacement = shown.empty() ? "" : shown + "@";
    size_t from = 0;
    while (from != std::string::npos)
    {
        size_t length = 0;
        size_t next = 0;
        const size_t start = UserInfo(result, from, length, next);
        if (start != std::string::npos)
        {
            result.replace(start, length, replacement);
            // Continues behind the inserted text, so a "://" inside `shown` is not taken for
            // another URL.
            next = start + replacement.size();
        }
        from = next;
    }
    return result;
}
}  // namespace RemoteList
