/*
 * Keeps one process-wide list of short event texts behind a mutex and drops the oldest when it is
 * full. The event methods build an entry text and a log line from their arguments and hand both to
 * one helper, which stores the first and logs the second at debug level. Readers receive a copy of
 * the list.
 */
#include "StandInJournal.h"

#include <deque>
#include <mutex>

#include <log4cpp/Category.hh>

namespace
{
std::mutex s_Mutex;  // guards s_Entries
std::deque<std::string> s_Entries;

void Note(log4cpp::Category& log, const std::string& entry, const std::string& line)
{
    // Record takes and releases the mutex itself, so the logging below runs without holding it.
    StandInJournal::Record(entry);
    log.debug("%s", line.c_str());
}
}  // namespace

void StandInJournal::Record(const std::string& entry)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_Entries.push_back(entry);
    // A call adds one entry, so dropping one is enough: the 4097th push removes the first and
    // leaves 4096.
    if (s_Entries.size() > MAX_ENTRIES)
    {
        s_Entries.pop_front();
    }
}

std::vector<std::string> StandInJournal::Entries()
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    return std::vector<std::string>(s_Entries.begin(), s_Entries.end());
}

void StandInJournal::Clear()
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_Entries.clear();
}

void StandInJournal::Built(log4cpp::Category& log, const char* component)
{
    Note(log, std::string("built ") + component, std::string(component) + "(): built");
}

void StandInJournal::Destroyed(log4cpp::Category& log, const char* component)
{
    Note(log, std::string("destroyed ") + component, std::string("~") + component + "(): destroyed");
}

void StandInJournal::Subscribed(log4cpp::Category& log, const char* component, const char* event)
{
    const std::string name = std::string(component) + "::" + event;
    Note(log, "subscribed " + name, std::string("Subscribe") + event + "(): subscribed");
}

void StandInJournal::Unsubscribed(log4cpp::Category& log, const char* component, const char* event)
{
    const std::string name = std::string(component) + "::" + event;
    Note(log, "unsubscribed " + name, std::string("Unsubscribe") + event + "(): unsubscribed");
}

void StandInJournal::Called(log4cpp::Category& log, const char* component, const char* operation)
{
    Note(log, std::string("called ") + component + "::" + operation, std::string(operation) + "(): called");
}
