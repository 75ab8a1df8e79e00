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
        {
            std::lock_guard<std::mutex> lock(m_SavesMutex);
            ++m_PendingSaves;
        }
        m_Backend.WhenSaved(pendingSave, [this, done = std::move(done)](bool saved) mutable {
            done(saved);
            std::lock_guard<std::mutex> lock(m_SavesMutex);
            --m_PendingSaves;
            m_SavesDone.notify_all();
        });
    }
    void WaitForSaves()
    {
        std::unique_lock<std::mutex> lock(m_SavesMutex);
        m_SavesDone.wait(lock, [this] { return m_PendingSaves == 0; });
    }

    // The backend's Submit, counted likewise; job lets go of what it holds before it is counted
    // done. False when the backend does not take it (job is then dropped).
    bool Submit(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(m_SavesMutex);
            ++m_PendingJobs;
        }
        const auto done = [this] {
            std::lock_guard<std::mutex> lock(m_SavesMutex);
            --m_PendingJobs;
            m_SavesDone.notify_all();
        };
        if (m_Backend.Submit([job = std::move(job), done]() mutable {
                job();
                job = nullptr;
                done();
            }))
        {
            return true;
        }
        done();
        return false;
    }
    void WaitForJobs()
    {
        std::unique_lock<std::mutex> lock(m_SavesMutex);
        m_SavesDone.wait(lock, [this] { return m_PendingJobs == 0; });
    }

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
    std::mutex m_SavesMutex;  // guards m_PendingSaves and m_PendingJobs
    std::condition_variable m_SavesDone;
    size_t m_PendingSaves = 0;
    size_t m_PendingJobs = 0;
};
}  // namespace ZEL
