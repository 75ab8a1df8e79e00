#include "CFile.h"

#include "Path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <log4cpp/Category.hh>

// "/dev/mem" mappings lie above 4 GiB.
static_assert(sizeof(off_t) >= 8, "64-bit file offsets are required");

namespace QW
{
namespace
{
log4cpp::Category& Log() { return log4cpp::Category::getInstance("qw.file"); }

int OpenFlags(int mode)
{
    switch (mode)
    {
    case 0:
        return O_RDONLY;
    case 1:
        return O_RDWR;
    case 2:
        return O_WRONLY;
    case 4:
        return O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
    case 5:
        return O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW;
    default:
        return -1;
    }
}
}  // namespace

CFile::CFile(const std::string& path, int mode, int access, bool flag) { Open(path, mode, access, flag); }

CFile::~CFile() { Close(); }

bool CFile::Open(const std::string& path, int mode, int /*access*/, bool flag)
{
    Close();
    int flags = OpenFlags(mode);
    if (flags < 0)
    {
        Log().error("open %s: unknown mode %d", path.c_str(), mode);
        return false;
    }
    const std::string resolved = Path::Resolve(path);
    // Only device files get O_SYNC: on a regular file it would make every write wait for the disk,
    // which Flush() does once instead.
    struct stat st{};
    if (flag && ::stat(resolved.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        flags |= O_SYNC;
    int fd;
    do
        fd = ::open(resolved.c_str(), flags | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        Log().debug("open %s (mode %d) failed: %s", resolved.c_str(), mode, std::strerror(errno));
        return false;
    }
    m_Fd = fd;
    m_Sync = flag;
    m_Regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    m_Attribute = m_Regular && (mode == 1 || mode == 2) && !Path::IsBoardRoot() && path.rfind("/sys/", 0) == 0;
    m_Path = resolved;
    return true;
}

void CFile::Close()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
    m_Fd = -1;
    m_Sync = false;
    m_Regular = false;
    m_Attribute = false;
    m_Path.clear();
}

uint64_t CFile::GetSize() const
{
    struct stat st{};
    if (m_Fd < 0 || ::fstat(m_Fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

int64_t CFile::Read(void* buf, size_t n)
{
    if (m_Fd < 0 || (buf == nullptr && n > 0))
        return -1;
    auto* out = static_cast<unsigned char*>(buf);
    size_t done = 0;
    while (done < n)
    {
        const ssize_t got = ::read(m_Fd, out + done, n - done);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            if (done > 0)
                break;
            Log().debug("read %s failed: %s", m_Path.c_str(), std::strerror(errno));
            return -1;
        }
        done += static_cast<size_t>(got);
        if (got == 0 || !m_Regular)
            break;
    }
    return static_cast<int64_t>(done);
}

int64_t CFile::Write(const void* buf, size_t n)
{
    if (m_Fd < 0 || (buf == nullptr && n > 0))
        return -1;
    const auto* in = static_cast<const unsigned char*>(buf);
    size_t done = 0;
    if (m_Attribute && ::ftruncate(m_Fd, 0) != 0)
        return -1;
    while (done < n)
    {
        const ssize_t put = m_Attribute ? ::pwrite(m_Fd, in + done, n - done, static_cast<off_t>(done))
                                        : ::write(m_Fd, in + done, n - done);
        if (put < 0)
        {
            if (errno == EINTR)
                continue;
            Log().error("write %s failed after %zu of %zu bytes: %s", m_Path.c_str(), done, n,
                        std::strerror(errno));
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        if (put == 0)
            break;
        done += static_cast<size_t>(put);
    }
    return static_cast<int64_t>(done);
}

bool CFile::Flush()
{
    if (m_Fd < 0)
        return false;
    if (!m_Sync || !m_Regular)
        return true;
    if (::fsync(m_Fd) != 0)
    {
        Log().error("fsync %s failed: %s", m_Path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool CFile::SeekToStart() { return m_Fd >= 0 && ::lseek(m_Fd, 0, SEEK_SET) == 0; }
}  // namespace QW
