#include "CEngineRegistry.h"

#include <algorithm>
#include <shared_mutex>
#include <vector>

#include "CServerDataEngine.h"

namespace ZEL
{
namespace
{
// Shared while withdrawing (a withdrawal may wait for a delivery that itself destroys objects),
// exclusive while an engine comes or goes.
// Never destroyed: handlers and sinks with static storage may be destroyed after any other static.
std::shared_mutex& Mutex()
{
    static auto* mutex = new std::shared_mutex;
    return *mutex;
}
std::vector<CServerDataEngine*>& Engines()
{
    static auto* engines = new std::vector<CServerDataEngine*>;
    return *engines;
}
}  // namespace

void CEngineRegistry::Add(CServerDataEngine* engine)
{
    std::unique_lock lock(Mutex());
    Engines().push_back(engine);
}

void CEngineRegistry::Remove(CServerDataEngine* engine)
{
    std::unique_lock lock(Mutex());
    auto& engines = Engines();
    engines.erase(std::remove(engines.begin(), engines.end(), engine), engines.end());
}

void CEngineRegistry::ForgetHandler(IZelHandler* handler)
{
    std::shared_lock lock(Mutex());
    for (CServerDataEngine* engine : Engines())
    {
        engine->UnregisterHandler(handler);
    }
}

void CEngineRegistry::ForgetSink(IManagedEventSink* sink)
{
    std::shared_lock lock(Mutex());
    for (CServerDataEngine* engine : Engines())
    {
        engine->UnsubscribeAll(sink);
    }
}
}  // namespace ZEL
