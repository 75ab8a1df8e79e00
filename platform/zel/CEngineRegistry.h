#pragma once

namespace ZEL
{
class CServerDataEngine;
class IZelHandler;
class IManagedEventSink;

// The engines alive in the process, so that a handler or sink being destroyed can withdraw what it
// left registered in any of them.
class CEngineRegistry
{
public:
    static void Add(CServerDataEngine* engine);
    static void Remove(CServerDataEngine* engine);
    static void ForgetHandler(IZelHandler* handler);
    static void ForgetSink(IManagedEventSink* sink);
};
}  // namespace ZEL
