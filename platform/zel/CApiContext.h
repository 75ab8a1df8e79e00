#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

#include <boost/asio/thread_pool.hpp>

#include "CApiServer.h"
#include "CApiToken.h"
#include "IApiBackend.h"

namespace ZEL
{
// What every connection of one CApiServer shares: the backend, the settings, the token, the
// worker threads that run backend calls, and the event subscriptions that are open.
class CApiContext
{
public:
    CApiContext(IApiBackend& backend, const CApiServer::CConfig& config, boost::asio::thread_pool& pool)
        : m_Backend(backend), m_Config(config), m_Token(config.tokenFile), m_Pool(pool)
    {
    }

    IApiBackend& Backend() { return m_Backend; }
    const CApiServer::CConfig& Config() const { return m_Config; }
    CApiToken& Token() { return m_Token; }
    boost::asio::thread_pool& Pool() { return m_Pool; }

    std::atomic<size_t> m_Connections{0};
    std::atomic<uint64_t> m_UploadSeq{0};

    // 0 once the server is stopping.
    uint64_t Subscribe(const IApiBackend::CEventFilter& filter, IApiBackend::ChangeCallback_t callback)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Closed)
        {
            return 0;
        }
        const uint64_t id = m_Backend.Subscribe(filter, std::move(callback));
        if (id != 0)
        {
            m_Ids.insert(id);
        }
        return id;
    }

    // Held while the backend withdraws it, so UnsubscribeAll returns only when none is left.
    void Unsubscribe(uint64_t id)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Ids.erase(id) != 0)
        {
            m_Backend.Unsubscribe(id);
        }
    }

    void UnsubscribeAll()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Closed = true;
        for (uint64_t id : m_Ids)
        {
            m_Backend.Unsubscribe(id);
        }
        m_Ids.clear();
    }

private:
    IApiBackend& m_Backend;
    const CApiServer::CConfig m_Config;
    CApiToken m_Token;
    boost::asio::thread_pool& m_Pool;
    std::mutex m_Mutex;  // guards m_Ids and m_Closed
    std::set<uint64_t> m_Ids;
    bool m_Closed = false;
};
}  // namespace ZEL
