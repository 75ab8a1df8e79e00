#pragma once

#include "CSlice.h"

#include <map>
#include <string>

namespace QW
{
// "key=value" lines, as in version files. Blanks around key and value are trimmed, one pair of
// matching quotes around the value is removed, lines starting with "#" and lines without "=" are
// ignored, and the last assignment of a key wins.
class CEnvBlock
{
public:
    // Reads the file (a board path) whole; a missing or unreadable file gives an empty block.
    explicit CEnvBlock(const std::string& path);
    explicit CEnvBlock(const CSlice<unsigned char>& bytes);

    std::string GetValue(const std::string& key, const std::string& def) const;

    // False when the file could not be read or the slice has no buffer.
    bool IsLoaded() const { return m_Loaded; }

    // Version files are a few lines; a larger file is not one.
    static constexpr size_t kMaxBytes = 1 << 20;

private:
    void Parse(const char* text, size_t n);

    std::map<std::string, std::string> m_Values;
    bool m_Loaded = false;
};
}  // namespace QW
