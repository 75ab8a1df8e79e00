#pragma once

#include <mutex>
#include <string>

namespace QW
{
// A recursive mutex: the owning thread may lock it again (and unlocks it as often). The name is
// only for logs and debugging.
class CMutex
{
public:
    explicit CMutex(const std::string& name = "") : m_Name(name) {}
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    void Lock() { m_Mutex.lock(); }
    void Unlock() { m_Mutex.unlock(); }
    bool TryLock() { return m_Mutex.try_lock(); }
    const std::string& GetName() const { return m_Name; }

    // The standard lock names, so std::unique_lock and QW::Clock::CCondition can hold a CMutex.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

    // Holds the mutex for a scope. Unlock/Lock let a scope step out briefly (a condition wait, a
    // call that must run without the lock); the destructor unlocks only what it holds.
    class Guard
    {
    public:
        explicit Guard(CMutex& mutex) : m_Mutex(mutex) { m_Mutex.Lock(); }
        ~Guard()
        {
            if (m_Held)
            {
                m_Mutex.Unlock();
            }
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

        void Unlock()
        {
            m_Mutex.Unlock();
            m_Held = false;
        }
        void Lock()
        {
            m_Mutex.Lock();
            m_Held = true;
        }
        void lock() { Lock(); }
        void unlock() { Unlock(); }

    private:
        CMutex& m_Mutex;
        bool m_Held = true;
    };

private:
    std::recursive_mutex m_Mutex;
    std::string m_Name;
};
}  // namespace QW
