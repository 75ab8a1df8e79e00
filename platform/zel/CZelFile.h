#pragma once

#include <string>

#include "CParam.h"

namespace ZEL
{
// A framework file: JSON whose top-level member "Body", when present, is the body; otherwise the
// whole document is. The path goes through QW::Path::Resolve.
class CZelFile
{
public:
    explicit CZelFile(const std::string& path);

    // The body; null when the file is missing or malformed.
    const CParam& Body() const;
    const CParam& Document() const { return m_Document; }
    bool IsLoaded() const { return m_Loaded; }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
    CParam m_Document;
    bool m_Loaded = false;
};
}  // namespace ZEL
