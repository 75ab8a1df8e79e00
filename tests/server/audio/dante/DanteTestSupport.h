#pragma once

// The Dante client's tests: a private board root (so the segment names are this test's own), the
// in-process fake of the Dante side, real-time scheduling off, and waits on what the client's
// thread reports.

#include "FakeDanteModule.h"

#include "CThread.h"
#include "Path.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace DanteTest
{
class CDanteFixture : public ::testing::Test
{
protected:
    CDanteFixture() { QW::CThread::SetRealtimeAllowed(false); }
    ~CDanteFixture() override { QW::CThread::SetRealtimeAllowed(true); }

    // A fake of this configuration, created.
    FakeDanteModule& Fake(FakeDanteModule::Config_t config = {})
    {
        m_Fake = std::make_unique<FakeDanteModule>(std::move(config));
        EXPECT_TRUE(m_Fake->Create()) << m_Fake->Error();
        return *m_Fake;
    }

    QW::Path::CScopedRoot m_Root;
    std::unique_ptr<FakeDanteModule> m_Fake;
};

// Something another thread sets, waited for with a generous deadline (a guard against a hang only).
class CWaiter
{
public:
    template <class F>
    void Update(F change)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            change();
        }
        m_Changed.notify_all();
    }
    // Also looks every 10 ms, for conditions that change without an Update.
    bool WaitFor(const std::function<bool()>& condition, int seconds = 20)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        std::unique_lock<std::mutex> lock(m_Mutex);
        while (!condition())
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            m_Changed.wait_for(lock, std::chrono::milliseconds(10));
        }
        return true;
    }
    template <class F>
    auto Read(F read)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return read();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
};
}  // namespace DanteTest
