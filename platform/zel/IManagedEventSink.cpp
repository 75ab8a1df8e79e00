#include "IManagedEventSink.h"

#include "CEngineRegistry.h"

namespace ZEL
{
IManagedEventSink::~IManagedEventSink()
{
    CEngineRegistry::ForgetSink(this);
}
}  // namespace ZEL
