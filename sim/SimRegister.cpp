/*
 * Parses text into register offsets and values, and moves single 32-bit words to and from a board
 * root's memory file. Read and Write each open the file through OpenMemFile and close it before
 * returning, so no state is kept between calls. They take the offset as given; ParseOffset is what
 * holds it to the window.
 */
#include "SimRegister.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "BoardContents.h"
#include "CSimBoard.h"

namespace SimRegister
{
namespace
{
bool ParseNumber(const std::string& text, uint64_t limit, uint64_t& number)
{
    // strtoull skips leading spaces and wraps negatives: "-18446744073709551615" would come out as
    // 1 and pass the limit.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    // strtoull sets errno on overflow but leaves it alone on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    // Base 0 reads "0x10" as 16, "10" as 10 and "010" as 8.
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || parsed > limit)
        return false;
    number = parsed;
    return true;
}
}  // namespace

int OpenMemFile(const std::string& root, std::string& error)
{
    if (!CSimBoard::IsMadeRoot(root))
    {
        error = root + " is not a board root made by korvalen-sim init";
        return -1;
    }
    const std::string path = root + BoardContents::kMemPath;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    // The file must reach at least 0xA0000000 bytes, the window's end.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        uint64_t(info.st_size) < WINDOW_BASE + WINDOW_SIZE)
    {
        error = "cannot use " + path +
                (fd < 0 ? std::string(": ") + std::strerror(errno) : ": not a memory file");
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and must close it.
    return fd;
}
bool ParseOffset(const std::string& text, uint32_t& offset)
{
    uint64_t number = 0;
    // The last word starts at 0x1FFFFFFC.
    if (!ParseNumber(text, WINDOW_SIZE - 4, number) || number % 4 != 0)
        return false;
    offset = uint32_t(number);
    return true;
}

bool ParseValue(const std::string& text, uint32_t& value)
{
    uint64_t number = 0;
    if (!ParseNumber(text, UINT32_MAX, number))
        return false;
    value = uint32_t(number);
    return true;
}

bool Read(const std::string& root, uint32_t offset, uint32_t& value, std::string& error)
{
    const int fd = OpenMemFile(root, error);
    if (fd < 0)
        return false;
    const bool read = ::pread(fd, &value, sizeof value, off_t(WINDOW_BASE + offset)) == ssize_t(sizeof value);
    // The message is built before close, which may change errno.
    if (!read)
        error = std::string("cannot read the word: ") + std::strerror(errno);
    ::close(fd);
    return read;
}

bool Write(const std::string& root, uint32_t offset, uint32_t value, std::string& error)
{
    const int fd = OpenMemFile(root, error);
    if (fd < 0)
        return false;
    const bool written =
        ::pwrite(fd, &value, sizeof value, off_t(WINDOW_BASE + offset)) == ssize_t(sizeof value);
    if (!written)
        error = std::string("cannot write the word: ") + std::strerror(errno);
    ::close(fd);
    return written;
}
}  // namespace SimRegister
