#include "CDataEngine.h"

#include <map>
#include <set>

#include <log4cpp/Category.hh>

namespace ZEL
{
namespace
{
thread_local std::map<const CDataEngine*, int> t_Attached;
thread_local std::set<const CDataEngine*> t_Warned;
}  // namespace

CDataEngine::~CDataEngine() = default;

void CDataEngine::AttachThread() const
{
    ++t_Attached[this];
}

void CDataEngine::DetachThread() const
{
    auto it = t_Attached.find(this);
    if (it == t_Attached.end())
    {
        log4cpp::Category::getInstance("zel.engine").warn("DetachThread without AttachThread");
        return;
    }
    if (--it->second == 0)
    {
        t_Attached.erase(it);
    }
}

bool CDataEngine::IsThreadAttached() const
{
    return t_Attached.count(this) != 0;
}

void CDataEngine::CheckAttached([[maybe_unused]] const char* call) const
{
#ifndef NDEBUG
    if (!IsThreadAttached() && t_Warned.insert(this).second)
    {
        log4cpp::Category::getInstance("zel.engine")
            .warn("%s called from a thread not attached to the engine (bracket it with AttachThread)", call);
    }
#endif
}
}  // namespace ZEL
