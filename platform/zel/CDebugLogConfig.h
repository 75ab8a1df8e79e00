#pragma once

#include <string>

namespace ZEL
{
// Sets up log4cpp from a property file (a board path, resolved under the root). When the file is
// missing or cannot be used, every message from INFO up goes to standard error instead, and that
// is logged once. Kept alive by main for the life of the process.
class CDebugLogConfig
{
public:
    explicit CDebugLogConfig(const std::string& path = "/etc/log4cpp/server-log4cpp.init");
    CDebugLogConfig(const CDebugLogConfig&) = delete;
    CDebugLogConfig& operator=(const CDebugLogConfig&) = delete;

    // False when the fallback is in use.
    bool IsLoaded() const { return m_Loaded; }

private:
    bool m_Loaded = false;
};
}  // namespace ZEL
