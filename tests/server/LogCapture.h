#pragma once

#include <log4cpp/Category.hh>
#include <log4cpp/LayoutAppender.hh>
#include <log4cpp/PatternLayout.hh>
#include <log4cpp/Priority.hh>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// Collects what one log category writes while the object lives, as "PRIORITY message" lines. A
// test may wait for a line that another thread writes.
class LogCapture
{
public:
    explicit LogCapture(const std::string& category)
        : m_Category(log4cpp::Category::getInstance(category)), m_Appender(new CAppender())
    {
        auto* layout = new log4cpp::PatternLayout();
        layout->setConversionPattern("%p %m");
        m_Appender->setLayout(layout);
        m_Previous = m_Category.getPriority();
        m_Category.setPriority(log4cpp::Priority::DEBUG);
        m_Category.addAppender(m_Appender);
    }
    ~LogCapture()
    {
        m_Category.removeAppender(m_Appender);
        m_Category.setPriority(m_Previous);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Lines() const { return m_Appender->Lines(); }

    // Waits until a line holding the text has been written (count of them, at least), at most
    // 10 s of real time; false when none came.
    bool WaitForLine(const std::string& part, size_t count = 1) const { return m_Appender->WaitFor(part, count); }

    log4cpp::Category& Category() { return m_Category; }

private:
    class CAppender : public log4cpp::LayoutAppender
    {
    public:
        CAppender() : log4cpp::LayoutAppender("capture") {}
        void close() override {}

        std::vector<std::string> Lines() const
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            return m_Lines;
        }
        bool WaitFor(const std::string& part, size_t count) const
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            return m_Written.wait_for(lock, std::chrono::seconds(10), [&] {
                size_t found = 0;
                for (const std::string& line : m_Lines)
                    found += line.find(part) != std::string::npos ? 1 : 0;
                return found >= count;
            });
        }

    protected:
        void _append(const log4cpp::LoggingEvent& event) override
        {
            const std::string line = _getLayout().format(event);
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Lines.push_back(line);
            m_Written.notify_all();
        }

    private:
        mutable std::mutex m_Mutex;  // guards m_Lines
        mutable std::condition_variable m_Written;
        std::vector<std::string> m_Lines;
    };

    log4cpp::Category& m_Category;
    CAppender* m_Appender;  // owned by the category while added
    log4cpp::Priority::Value m_Previous;
};
