#include "CVersions.h"

#include <algorithm>
#include <mutex>

namespace ZEL
{
namespace
{
std::mutex& TableMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<CVersions::CEntry>& Table()
{
    static std::vector<CVersions::CEntry> table;
    return table;
}
}  // namespace

CRet CVersions::AddVersion(const std::string& key, const std::string& label, const std::string& version,
                           const std::string& extra)
{
    if (key.empty())
    {
        return CRet::Fail("a version entry needs a key");
    }
    std::lock_guard<std::mutex> lock(TableMutex());
    auto& table = Table();
    auto it = std::find_if(table.begin(), table.end(), [&](const CEntry& e) { return e.key == key; });
    if (it != table.end())
    {
        *it = CEntry{key, label, version, extra};
    }
    else
    {
        table.push_back(CEntry{key, label, version, extra});
    }
    return CRet(true);
}

std::vector<CVersions::CEntry> CVersions::GetVersions()
{
    std::lock_guard<std::mutex> lock(TableMutex());
    return Table();
}

void CVersions::Clear()
{
    std::lock_guard<std::mutex> lock(TableMutex());
    Table().clear();
}
}  // namespace ZEL
