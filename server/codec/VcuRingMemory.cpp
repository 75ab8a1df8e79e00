#include "VcuRingMemory.h"

#include <mutex>

namespace
{
struct Routing_t
{
    bool routed = false;
    uint8_t* memory = nullptr;
};
std::mutex s_RoutingMutex;
Routing_t s_Routing;  // guarded by s_RoutingMutex
}  // namespace

VcuRingMemory::VcuRingMemory()
{
    Routing_t routing;
    {
        std::lock_guard lock(s_RoutingMutex);
        routing = s_Routing;
    }
    if (routing.routed)
    {
        m_Pointer = routing.memory;
        return;
    }
    // The arguments every "/dev/mem" mapping of the system uses: read-write, synchronous.
    if (m_File.Open(MEM_DEV, 1, 1, true) && m_Mapping.MapFile(m_File, DDR_SIZE, DDR_BASE))
        m_Pointer = m_Mapping.GetPointer();
}

VcuRingMemory::CScopedMemory::CScopedMemory(uint8_t* memory)
{
    std::lock_guard lock(s_RoutingMutex);
    s_Routing = {true, memory};
}

VcuRingMemory::CScopedMemory::~CScopedMemory()
{
    std::lock_guard lock(s_RoutingMutex);
    s_Routing = {};
}
