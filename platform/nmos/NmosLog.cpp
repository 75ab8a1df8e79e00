/*
 * Appends time-stamped lines to a file that is opened on construction and rolled by size. Write
 * builds the line before taking the mutex, then opens or rolls the file as needed and writes under
 * it. OpenLocked and RollLocked expect the mutex held, and a negative m_Fd means the file is
 * closed.
 */
#include "NmosLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <log4cpp/Category.hh>

#include "LogText.h"
#include "Path.h"

namespace Nmos
{
namespace
{
log4cpp::Category& ServerLog()
{
    return log4cpp::Category::getInstance("nmos.log");
}

// Runs outside the log's mutex, hence localtime_r, which fills a local buffer instead of the
// shared one of localtime.
std::string TimeStamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    const size_t length = std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + length, sizeof(text) - length, ".%03d", static_cast<int>(ms));
    return text;
}
}  // namespace

// The cut comes before the escaping, so the limit counts source bytes and the result can be
// longer: a 300-byte text gives its first 256 bytes escaped, then "...".
std::string NmosLog::Printable(const std::string& text)
{
    if (text.size() <= PRINTABLE_MAX)
    {
        return ZEL::LogText(text);
    }
    return ZEL::LogText(std::string_view(text).substr(0, PRINTABLE_MAX)) + "...";
}

NmosLog::NmosLog(const std::string& boardPath, uint64_t maxBytes)
    : m_Path(QW::Path::Resolve(boardPath)), m_MaxBytes(maxBytes)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    OpenLocked();
}

NmosLog::~NmosLog()
{
    if (m_Fd >= 0)
    {
        ::close(m_Fd);
    }
}

bool NmosLog::OpenLocked()
{
    // Appended to across restarts; a planted link is refused, and no child program inherits it.
    m_Fd = ::open(m_Path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (m_Fd < 0)
    {
        if (!m_Warned)
        {
            m_Warned = true;
            ServerLog().warn("cannot open %s: %s; NMOS log entries are dropped", m_Path.c_str(),
                             std::strerror(errno));
        }
        return false;
    }
    struct stat info{};
    // Counts what the file already holds, so content from an earlier run uses up the limit too.
    m_Size = ::fstat(m_Fd, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
    return true;
}

void NmosLog::RollLocked()
{
    ::close(m_Fd);
    m_Fd = -1;
    const std::string previous = m_Path + ".1";
    if (::rename(m_Path.c_str(), previous.c_str()) != 0)
    {
        ServerLog().warn("cannot move %s aside: %s", m_Path.c_str(), std::strerror(errno));
    }
    // If the rename failed, this reopens the same file and appending goes on there.
    OpenLocked();
}

void NmosLog::Write(const char* level, const std::string& text)
{
    std::string line = TimeStamp() + " " + level + " " + text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    // Added after the replacements, which would otherwise turn the terminator into a blank.
    line += '\n';

    std::lock_guard<std::mutex> lock(m_Mutex);
    // A closed file is retried at each entry, so logging resumes once the file can be opened.
    if (m_Fd < 0 && !OpenLocked())
    {
        return;
    }
    // With 10485700 bytes held, a 100-byte line would pass 10485760 and rolls first. An empty file
    // is never rolled, so a line longer than the limit is still written.
    if (m_Size > 0 && m_Size + line.size() > m_MaxBytes)
    {
        RollLocked();
        if (m_Fd < 0)
        {
            return;
        }
    }
    const ssize_t written = ::write(m_Fd, line.data(), line.size());
    if (written > 0)
    {
        m_Size += static_cast<uint64_t>(written);
    }
}
}  // namespace Nmos
