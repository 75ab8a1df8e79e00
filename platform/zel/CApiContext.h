#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cstdint>

#include <boost/asio/thread_pool.hpp>

#include "CApiEventFeed.h"
#include "CApiServer.h"
#include "CApiSlots.h"
#include "CApiToken.h"
#include "IApiBackend.h"

namespace ZEL
{
// What every connection of one CApiServer shares: the backend, the settings, the token, the
// worker threads that run backend calls, the feed of changes for the event streams and the
// connection slots.
class CApiContext
{
public:
    CApiContext(IApiBackend& backend, const CApiServer::CConfig& config, boost::asio::thread_pool& pool)
        : m_Backend(backend),
          m_Config(config),
          m_Token(config.tokenFile),
          m_Pool(pool),
          m_Feed(backend, config.replayLimit),
          m_Slots(std::max<size_t>(1, config.maxGuests), config.maxConnections)
    {
    }

    IApiBackend& Backend() { return m_Backend; }
    const CApiServer::CConfig& Config() const { return m_Config; }
    CApiToken& Token() { return m_Token; }
    boost::asio::thread_pool& Pool() { return m_Pool; }

    CApiSlots& Slots() { return m_Slots; }

    // The backend's WhenSaved, counted, so that the server's stop can wait until every call has
    // come back (its callback holds a connection). done must move out what it holds.
    void WhenSaved(uint64_t pendingSave, std::function<void(bool)> done)
    {
        m_PendingSaves.fetch_add(1, std::memory_order_relaxed);
        m_Backend.WhenSaved(pendingSave, [this, done = std::move(done)](bool saved) mutable {
            done(saved);
            Settle(m_PendingSaves);
        });
    }
    void WaitForSaves() { WaitSettled(m_PendingSaves); }

    // The backend's Submit, counted likewise; job lets go of what it holds before it is counted
    // done. False when the backend does not take it (job is then dropped).
    bool Submit(std::function<void()> job)
    {
        m_PendingJobs.fetch_add(1, std::memory_order_relaxed);
        if (m_Backend.Submit([this, job = std::move(job)]() mutable {
                job();
                job = nullptr;
                Settle(m_PendingJobs);
            }))
        {
            return true;
        }
        Settle(m_PendingJobs);
        return false;
    }
    void WaitForJobs() { WaitSettled(m_PendingJobs); }

    std::atomic<uint64_t> m_UploadSeq{0};

    // The changes the event streams follow, with ids and the replay of what a reconnecting
    // client missed.
    CApiEventFeed& Feed() { return m_Feed; }

private:
    IApiBackend& m_Backend;
    const CApiServer::CConfig m_Config;
    CApiToken m_Token;
    boost::asio::thread_pool& m_Pool;
    CApiEventFeed m_Feed;
    CApiSlots m_Slots;
    // The calls of each kind still out. Counted without a lock while others are out, as the
    // network threads, the data model's thread and its saver would otherwise all take one for
    // every request. The last one back counts itself under m_SettledMutex, which the stop's wait
    // holds while it looks: the wait cannot see the count at 0, and the context go, before that
    // call has let go of the lock.
    void Settle(std::atomic<size_t>& pending)
    {
        size_t out = pending.load(std::memory_order_relaxed);
        while (out > 1)
        {
            if (pending.compare_exchange_weak(out, out - 1, std::memory_order_acq_rel))
            {
                return;
            }
        }
        std::lock_guard<std::mutex> lock(m_SettledMutex);
        if (pending.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            m_Settled.notify_all();
        }
    }
    void WaitSettled(const std::atomic<size_t>& pending)
    {
        std::unique_lock<std::mutex> lock(m_SettledMutex);
        m_Settled.wait(lock, [&] { return pending.load(std::memory_order_acquire) == 0; });
    }
    std::mutex m_SettledMutex;
    std::condition_variable m_Settled;
    std::atomic<size_t> m_PendingSaves{0};
    std::atomic<size_t> m_PendingJobs{0};
};
}  // namespace ZEL
