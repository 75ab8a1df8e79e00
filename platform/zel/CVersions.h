#pragma once

#include <string>
#include <vector>

#include "CRet.h"

namespace ZEL
{
// The process's version table: the versions of the software parts, by key. Management clients
// read it through the "Version" list the server publishes.
class CVersions
{
public:
    struct CEntry
    {
        std::string key;
        std::string label;
        std::string version;
        std::string extra;
    };

    // Adds the entry, or replaces the one of the same key. Fails only for an empty key.
    static CRet AddVersion(const std::string& key, const std::string& label, const std::string& version,
                           const std::string& extra);
    // Every entry, in the order first added.
    static std::vector<CEntry> GetVersions();
    // Forgets every entry (tests).
    static void Clear();
};
}  // namespace ZEL
