#pragma once

#include <mutex>
#include <optional>

// The settings a codec of one kind was last created with, for the test hooks.
template <class Settings>
class CLastSettings
{
public:
    void Keep(const Settings& settings)
    {
        std::lock_guard lock(m_Mutex);
        m_Last = settings;
    }

    // False before any codec was created, or without a place for the answer.
    bool Get(Settings* settings) const
    {
        std::lock_guard lock(m_Mutex);
        if (!m_Last || !settings)
            return false;
        *settings = *m_Last;
        return true;
    }

private:
    mutable std::mutex m_Mutex;
    std::optional<Settings> m_Last;
};
