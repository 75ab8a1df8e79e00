/*
 * Appends raw data to a dump file for as long as a marker file exists, testing for it on each
 * non-empty write so that a dump can be switched on and off at run time. Write keeps one
 * descriptor open between calls and returns quietly when a check fails.
 */
#include "MediaDump.h"

#include "Path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

MediaDump::MediaDump(std::string marker, uint64_t cap) : m_Marker(std::move(marker)), m_Cap(cap) {}

MediaDump::~MediaDump() { Close(); }

void MediaDump::Close()
{
    if (m_Fd >= 0)
    {
        ::close(m_Fd);
    }
    m_Fd = -1;
    m_Path.clear();
}

void MediaDump::Write(const std::string& file, const void* data, size_t length)
{
    if (length == 0)
    {
        return;
    }
    struct stat info = {};
    if (::lstat(QW::Path::Resolve(m_Marker).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    {
        return;
    }
    const std::string path = QW::Path::Resolve(file);
    if (::lstat(path.c_str(), &info) != 0)
    {
        // Missing (removed to begin a new dump): a new file in its place.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            return;
        }
        Close();
        m_Fd = fd;
        m_Path = path;
    }
    else if (m_Fd < 0 || m_Path != path)
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
        {
            return;
        }
        Close();
        m_Fd = fd;
        m_Path = path;
    }
    // The size is tested before the write, so the file can pass the cap by up to one write.
    if (::fstat(m_Fd, &info) != 0 || !S_ISREG(info.st_mode) || uint64_t(info.st_size) > m_Cap)
    {
        return;
    }
    // The result is ignored: a failed or short write loses dump data and is not reported to the
    // caller.
    const ssize_t written = ::write(m_Fd, data, length);
    (void)written;
}
