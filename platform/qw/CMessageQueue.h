#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "CMutex.h"
#include "CSemaphore.h"

namespace QW
{
// A bounded FIFO between threads: a ring of `capacity` slots, a free-slot semaphore and a
// filled-slot semaphore. A Put that finds no free slot in time and a Get that finds nothing in time
// return false and change nothing. Wait times: -1 for ever, 0 not at all, else milliseconds on
// QW::Clock.
template <class T>
class CMessageQueue
{
public:
    explicit CMessageQueue(size_t capacity)
        : m_Mutex("CMessageQueue"), m_Free(static_cast<unsigned>(capacity)), m_Filled(0), m_Slots(capacity)
    {
    }
    CMessageQueue(const CMessageQueue&) = delete;
    CMessageQueue& operator=(const CMessageQueue&) = delete;

    bool Put(const T& item, int32_t waitMs = -1)
    {
        if (!Take(m_Free, waitMs))
        {
            return false;
        }
        {
            CMutex::Guard guard(m_Mutex);
            m_Slots[m_Tail] = item;
            m_Tail = (m_Tail + 1) % m_Slots.size();
            ++m_Count;
        }
        m_Filled.Signal();
        return true;
    }

    bool Get(T& item, int32_t waitMs = -1)
    {
        if (!Take(m_Filled, waitMs))
        {
            return false;
        }
        {
            CMutex::Guard guard(m_Mutex);
            item = std::move(m_Slots[m_Head]);
            m_Slots[m_Head] = T();  // the slot lets go of what it held
            m_Head = (m_Head + 1) % m_Slots.size();
            --m_Count;
        }
        m_Free.Signal();
        return true;
    }

    size_t Count() const
    {
        CMutex::Guard guard(m_Mutex);
        return m_Count;
    }
    size_t Capacity() const { return m_Slots.size(); }

    // Drops every queued item (each frees its slot for a waiting Put).
    void Clear()
    {
        T dropped;
        while (Get(dropped, 0))
        {
        }
    }

private:
    static bool Take(CSemaphore& semaphore, int32_t waitMs)
    {
        if (waitMs < 0)
        {
            return semaphore.Wait();
        }
        if (waitMs == 0)
        {
            return semaphore.TryWait();
        }
        return semaphore.Wait(static_cast<uint32_t>(waitMs));
    }

    mutable CMutex m_Mutex;  // guards the ring indices, the slots and m_Count
    CSemaphore m_Free;
    CSemaphore m_Filled;
    std::vector<T> m_Slots;
    size_t m_Head = 0;
    size_t m_Tail = 0;
    size_t m_Count = 0;
};
}  // namespace QW
