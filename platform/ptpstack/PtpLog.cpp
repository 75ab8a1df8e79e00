#include "PtpLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <log4cpp/Category.hh>
#include <log4cpp/Priority.hh>

namespace
{
constexpr int DEFAULT_LOG_LEVEL = 2;
std::atomic<int> s_Level{DEFAULT_LOG_LEVEL};

log4cpp::Priority::Value PriorityOf(int level)
{
    switch (level)
    {
        case 0:
            return log4cpp::Priority::FATAL;
        case 1:
            return log4cpp::Priority::ALERT;
        case 2:
            return log4cpp::Priority::ERROR;
        case 3:
            return log4cpp::Priority::WARN;
        case 4:
            return log4cpp::Priority::INFO;
        default:
            return log4cpp::Priority::DEBUG;
    }
}
}  // namespace

void ptp_log(int level, const char* format, ...)
{
    if (level < 0 || level > s_Level.load(std::memory_order_relaxed))
    {
        return;
    }
    log4cpp::Category& category = log4cpp::Category::getInstance("ptpstack");
    const log4cpp::Priority::Value priority = PriorityOf(level);
    if (!category.isPriorityEnabled(priority))
    {
        return;
    }
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    const size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n')
    {
        line[length - 1] = '\0';
    }
    category.log(priority, "%s", line);
}

int ptp_set_log_level(int level)
{
    const int taken = level >= 0 && level <= 7 ? level : DEFAULT_LOG_LEVEL;
    s_Level.store(taken, std::memory_order_relaxed);
    return taken;
}

int ptp_get_log_level() { return s_Level.load(std::memory_order_relaxed); }
