#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace ZEL
{
// The connection slots of one API server. Every connection starts as a guest, one that has not
// shown a valid token yet. Guests have a pool of their own, and when it is full the guest that came
// first is closed to make room: guests can never take the slots of clients with the token, and a
// client that sends its token at once always gets in. A connection that shows the token moves to
// the slots of authenticated connections, of which there is a fixed number.
class CApiSlots
{
public:
    enum Promote_e
    {
        PROMOTED,  // now in an authenticated slot
        EVICTED,   // it was closed to make room for another guest
        FULL       // every authenticated slot is taken; still a guest
    };

    CApiSlots(size_t guests, size_t authenticated) : m_GuestLimit(guests), m_AuthenticatedLimit(authenticated) {}

    // A new connection, as a guest; evict closes it should its slot be needed (called once, on
    // the caller's thread of a later Admit, under no lock). Returns the connection's slot.
    uint64_t Admit(std::function<void()> evict);

    // A guest that has shown the token.
    Promote_e Promote(uint64_t slot);

    // The connection has ended.
    void Release(uint64_t slot, bool authenticated);

private:
    using Guests_t = std::list<std::pair<uint64_t, std::function<void()>>>;

    const size_t m_GuestLimit;
    const size_t m_AuthenticatedLimit;
    std::mutex m_Mutex;  // guards everything below
    Guests_t m_Guests;   // oldest first
    std::unordered_map<uint64_t, Guests_t::iterator> m_Where;
    size_t m_Authenticated = 0;
    uint64_t m_Next = 1;
};
}  // namespace ZEL
