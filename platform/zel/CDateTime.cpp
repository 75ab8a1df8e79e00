#include "CDateTime.h"

#include <sys/stat.h>

#include "COpS.h"
#include "CServerDataEngine.h"
#include "Path.h"

namespace ZEL
{
namespace
{
constexpr const char* TIME_ZONE = "datetimeTimeZone";

bool IsZoneChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '+' || c == '/';
}
}  // namespace

CDateTime::CDateTime(CServerDataEngine& engine, unsigned features) : m_Engine(engine), m_Features(features)
{
    if ((m_Features & FEATURE_TIME_ZONE) != 0)
    {
        m_Engine.CreateGroup("DateTime", COid(".0"), this);
    }
}

CDateTime::~CDateTime()
{
    m_Engine.UnregisterHandler(this);
}

bool CDateTime::IsValidZone(const std::string& zone, std::string& why)
{
    if (zone.empty() || zone.front() == '/' || zone.back() == '/')
    {
        why = "a time zone is a name such as Europe/London";
        return false;
    }
    size_t start = 0;
    while (start <= zone.size())
    {
        size_t end = zone.find('/', start);
        const std::string part = zone.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == "..")
        {
            why = "a time zone is a name such as Europe/London";
            return false;
        }
        if (end == std::string::npos)
        {
            break;
        }
        start = end + 1;
    }
    for (char c : zone)
    {
        if (!IsZoneChar(c))
        {
            why = "a time zone name holds letters, digits and _ - + / only";
            return false;
        }
    }
    struct stat info{};
    if (stat(QW::Path::Resolve(std::string(ZONEINFO_DIR) + zone).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    {
        why = "no such time zone: " + zone;
        return false;
    }
    return true;
}

void CDateTime::ExecuteOp(COpS& ops, CTxnS&, CServerDataEngine&)
{
    if (ops.Label() != TIME_ZONE)
    {
        return;
    }
    std::string why;
    if (!IsValidZone(ops.Value().ToString(), why))
    {
        ops.SetMessage(why);
        ops.MarkExecuted(false);
        return;
    }
    ops.MarkExecuted(true);
}
}  // namespace ZEL
