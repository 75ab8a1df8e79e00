#include "CApiFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ZEL
{
CApiFile::Read_e CApiFile::ReadRegular(const std::string& path, size_t limit, std::string& text)
{
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        return errno == ENOENT ? READ_MISSING : (errno == ELOOP ? READ_REFUSED : READ_FAILED);
    }
    struct stat st {};
    Read_e result = READ_OK;
    if (::fstat(fd, &st) != 0)
    {
        result = READ_FAILED;
    }
    else if (!S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_size) > limit)
    {
        result = READ_REFUSED;
    }
    else
    {
        text.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < text.size())
        {
            const ssize_t r = ::read(fd, text.data() + got, text.size() - got);
            if (r < 0 && errno == EINTR)
            {
                continue;
            }
            if (r < 0)
            {
                result = READ_FAILED;
            }
            if (r <= 0)
            {
                break;
            }
            got += static_cast<size_t>(r);
        }
        text.resize(got);
    }
    ::close(fd);
    if (result != READ_OK)
    {
        text.clear();
    }
    return result;
}
}  // namespace ZEL
