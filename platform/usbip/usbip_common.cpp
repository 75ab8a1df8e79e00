#include "usbip_common.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Path.h"

namespace
{
const char* const STATUS_STRINGS[] = {
    "Request Completed Successfully", "Request Rejected",   "Device busy (exported)",
    "Device in error state",          "Device not found",   "Unexpected response",
};

std::mutex g_SinkMutex;  // guards g_Sink and keeps lines of different threads whole
usbip_message_sink_t g_Sink;

const char* LevelName(usbip_message_level level)
{
    switch (level)
    {
    case USBIP_LEVEL_ERROR:
        return "error";
    case USBIP_LEVEL_INFO:
        return "info";
    case USBIP_LEVEL_DEBUG:
        break;
    }
    return "debug";
}

const char* BaseName(const char* file)
{
    const char* slash = std::strrchr(file, '/');
    return slash != nullptr ? slash + 1 : file;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

const char* usbip_op_common_status_string(int status)
{
    if (status < ST_OK || status > ST_ERROR)
    {
        return "Unknown Op Common Status";
    }
    return STATUS_STRINGS[status];
}

int write_sysfs_attribute(const char* attr_path, const char* new_value, size_t len)
{
    const std::string path = QW::Path::Resolve(attr_path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        const int error = errno;
        usbip_dbg("error opening attribute %s", attr_path);
        errno = error;
        return -1;
    }
    const ssize_t written = ::write(fd, new_value, len);
    const int error = errno;
    ::close(fd);
    if (written < 0 || static_cast<size_t>(written) != len)
    {
        usbip_dbg("error writing to attribute %s", attr_path);
        errno = written < 0 ? error : EIO;
        return -1;
    }
    return 0;
}

bool usbip_busid_is_valid(const char* busid, size_t size)
{
    const size_t length = ::strnlen(busid, size);
    if (length == 0 || length >= SYSFS_BUS_ID_SIZE || length == size)
    {
        return false;
    }
    size_t pos = 0;
    const auto number = [&]
    {
        const size_t start = pos;
        while (pos < length && IsDigit(busid[pos]))
        {
            ++pos;
        }
        return pos > start;
    };
    if (!number() || pos >= length || busid[pos++] != '-' || !number())
    {
        return false;
    }
    while (pos < length)
    {
        if (busid[pos++] != '.' || !number())
        {
            return false;
        }
    }
    return true;
}

bool usbip_busid_is_valid(const std::string& busid)
{
    return busid.find('\0') == std::string::npos && usbip_busid_is_valid(busid.c_str(), busid.size() + 1);
}

void usbip_message(usbip_message_level level, const char* file, int line, const char* function, const char* format,
                   ...)
{
    const int error = errno;  // callers report errno after their message
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);

    char head[256];
    if (level == USBIP_LEVEL_DEBUG)
    {
        std::snprintf(head, sizeof head, "%s: %s: %s:%d:[%s] ", "usbip", LevelName(level), BaseName(file), line,
                      function);
    }
    else
    {
        std::snprintf(head, sizeof head, "%s: %s: ", "usbip", LevelName(level));
    }
    std::string whole = std::string(head) + text;
    if (whole.back() != '\n')
    {
        whole += '\n';
    }

    std::lock_guard<std::mutex> lock(g_SinkMutex);
    if (g_Sink)
    {
        g_Sink(whole);
    }
    else
    {
        std::fwrite(whole.data(), 1, whole.size(), stdout);
        std::fflush(stdout);
    }
    errno = error;
}

void usbip_set_message_sink(usbip_message_sink_t sink)
{
    std::lock_guard<std::mutex> lock(g_SinkMutex);
    g_Sink = std::move(sink);
}
