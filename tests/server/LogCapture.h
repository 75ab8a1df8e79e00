#pragma once

#include <log4cpp/Category.hh>
#include <log4cpp/PatternLayout.hh>
#include <log4cpp/Priority.hh>
#include <log4cpp/StringQueueAppender.hh>

#include <string>
#include <vector>

// Collects what one log category writes while the object lives, as "PRIORITY message" lines.
class LogCapture
{
public:
    explicit LogCapture(const std::string& category)
        : m_Category(log4cpp::Category::getInstance(category)),
          m_Appender(new log4cpp::StringQueueAppender("capture"))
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

    std::vector<std::string> Lines() const
    {
        auto queue = m_Appender->getQueue();
        std::vector<std::string> lines;
        while (!queue.empty())
        {
            lines.push_back(queue.front());
            queue.pop();
        }
        return lines;
    }

    log4cpp::Category& Category() { return m_Category; }

private:
    log4cpp::Category& m_Category;
    log4cpp::StringQueueAppender* m_Appender;  // owned by the category while added
    log4cpp::Priority::Value m_Previous;
};
