/*
 * Keeps the guests in a list and the authenticated connections as a plain count, both under one
 * mutex. Admit appends a guest, Promote moves it from the list to the count, and Release takes it
 * out of whichever its caller names.
 */
#include "CApiSlots.h"

namespace ZEL
{
uint64_t CApiSlots::Admit(std::function<void()> evict)
{
    std::function<void()> victim;
    uint64_t slot;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        slot = m_Next++;
        m_Where[slot] = m_Guests.insert(m_Guests.end(), {slot, std::move(evict)});
        if (m_Guests.size() > m_GuestLimit)
        {
            // With a limit of 2 and guests 1 and 2 waiting, admitting 3 evicts 1.
            victim = std::move(m_Guests.front().second);
            m_Where.erase(m_Guests.front().first);
            m_Guests.pop_front();
        }
    }
    // Runs after the lock is released, since a callback that came back into Release would
    // otherwise block on this mutex.
    if (victim)
    {
        victim();
    }
    return slot;
}

CApiSlots::Promote_e CApiSlots::Promote(uint64_t slot)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto found = m_Where.find(slot);
    if (found == m_Where.end())
    {
        return EVICTED;
    }
    if (m_Authenticated >= m_AuthenticatedLimit)
    {
        return FULL;
    }
    m_Guests.erase(found->second);
    m_Where.erase(found);
    ++m_Authenticated;
    return PROMOTED;
}

void CApiSlots::Release(uint64_t slot, bool authenticated)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (authenticated)
    {
        --m_Authenticated;
        return;
    }
    // An evicted guest is already gone from the map, so its release changes nothing.
    auto found = m_Where.find(slot);
    if (found != m_Where.end())
    {
        m_Guests.erase(found->second);
        m_Where.erase(found);
    }
}
}  // namespace ZEL
