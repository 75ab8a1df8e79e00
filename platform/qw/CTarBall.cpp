#include "CTarBall.h"

#include "CFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <log4cpp/Category.hh>

namespace QW
{
namespace
{
constexpr uint64_t kBlock = 512;
// Long names and pax records are a few hundred bytes; anything far larger is no header.
constexpr uint64_t kMaxHeaderData = 64 * 1024;

log4cpp::Category& Log() { return log4cpp::Category::getInstance("qw.file"); }

bool ReadAt(int fd, void* buf, size_t n, uint64_t offset)
{
    auto* out = static_cast<unsigned char*>(buf);
    while (n > 0)
    {
        const ssize_t got = ::pread(fd, out, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        n -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

// An octal field (blank or NUL terminated, blanks in front allowed), or GNU base-256 when the
// first byte has its high bit set.
bool Number(const unsigned char* field, size_t width, uint64_t& value)
{
    value = 0;
    if (field[0] & 0x80)
    {
        if (field[0] != 0x80)
            return false;  // negative or too large
        for (size_t i = 1; i < width; ++i)
        {
            if (value >> 56)
                return false;
            value = (value << 8) | field[i];
        }
        return true;
    }
    size_t i = 0;
    while (i < width && field[i] == ' ')
        ++i;
    bool digits = false;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i)
    {
        if (value >> 60)
            return false;
        value = (value << 3) | static_cast<uint64_t>(field[i] - '0');
        digits = true;
    }
    for (; i < width; ++i)
        if (field[i] != ' ' && field[i] != '\0')
            return false;
    return digits;
}

bool ChecksumOk(const unsigned char* header)
{
    uint64_t stored = 0;
    if (!Number(header + 148, 8, stored))
        return false;
    uint64_t unsignedSum = 0;
    int64_t signedSum = 0;
    for (size_t i = 0; i < kBlock; ++i)
    {
        const unsigned char byte = (i >= 148 && i < 156) ? ' ' : header[i];
        unsignedSum += byte;
        signedSum += static_cast<signed char>(byte);
    }
    return stored == unsignedSum || static_cast<int64_t>(stored) == signedSum;
}

std::string Field(const unsigned char* field, size_t width)
{
    const auto* end = static_cast<const unsigned char*>(std::memchr(field, '\0', width));
    return std::string(reinterpret_cast<const char*>(field), end ? static_cast<size_t>(end - field) : width);
}

std::string WithoutDotSlash(std::string name)
{
    while (name.size() >= 2 && name[0] == '.' && name[1] == '/')
        name.erase(0, 2);
    return name;
}

// The "path" record of pax extended header data ("<length> <key>=<value>\n" records).
bool PaxPath(const std::string& data, std::string& path)
{
    size_t at = 0;
    while (at < data.size())
    {
        const size_t blank = data.find(' ', at);
        if (blank == std::string::npos)
            return false;
        size_t length = 0;
        for (size_t i = at; i < blank; ++i)
        {
            if (data[i] < '0' || data[i] > '9' || length > data.size())
                return false;
            length = length * 10 + static_cast<size_t>(data[i] - '0');
        }
        if (length <= blank - at + 1 || at + length > data.size() || data[at + length - 1] != '\n')
            return false;
        const std::string record = data.substr(blank + 1, at + length - blank - 2);
        if (record.rfind("path=", 0) == 0)
            path = record.substr(5);
        at += length;
    }
    return true;
}
}  // namespace

CTarBall::CTarBall(const std::string& path) : m_Path(path) {}

bool CTarBall::Walk(int fd, uint64_t fileSize, const std::function<void(const Member&)>& regular) const
{
    unsigned char header[kBlock];
    std::string longName;  // from a GNU 'L' member or a pax 'path' record, for the next member
    uint64_t offset = 0;
    for (;;)
    {
        if (offset + kBlock > fileSize || !ReadAt(fd, header, kBlock, offset))
        {
            Log().debug("tar %s: ends without its end-of-archive blocks", m_Path.c_str());
            return false;
        }
        offset += kBlock;
        if (std::all_of(header, header + kBlock, [](unsigned char b) { return b == 0; }))
        {
            // The end: a second zero block must follow.
            if (offset + kBlock > fileSize || !ReadAt(fd, header, kBlock, offset) ||
                !std::all_of(header, header + kBlock, [](unsigned char b) { return b == 0; }))
            {
                Log().debug("tar %s: a lone zero block", m_Path.c_str());
                return false;
            }
            return true;
        }
        const bool posix = std::memcmp(header + 257, "ustar\0" "00", 8) == 0;
        const bool gnu = std::memcmp(header + 257, "ustar  \0", 8) == 0;
        uint64_t size = 0;
        if ((!posix && !gnu) || !ChecksumOk(header) || !Number(header + 124, 12, size))
        {
            Log().debug("tar %s: bad header at %llu", m_Path.c_str(), static_cast<unsigned long long>(offset - kBlock));
            return false;
        }
        const char type = static_cast<char>(header[156]);
        // Links, devices, folders and fifos carry no data whatever their size field says; every
        // other type, unknown ones included, is followed by its data.
        const bool hasData = type < '1' || type > '6';
        const uint64_t dataSize = hasData ? size : 0;
        const uint64_t padded = (dataSize + kBlock - 1) / kBlock * kBlock;
        if (padded < dataSize || padded > fileSize - offset)
        {
            Log().debug("tar %s: member data beyond the end of the file", m_Path.c_str());
            return false;
        }
        if (type == 'L' || type == 'x')
        {
            if (size > kMaxHeaderData)
                return false;
            std::string data(static_cast<size_t>(size), '\0');
            if (!ReadAt(fd, data.data(), data.size(), offset))
                return false;
            if (type == 'L')
                longName = Field(reinterpret_cast<const unsigned char*>(data.data()), data.size());
            else if (!PaxPath(data, longName))
            {
                Log().debug("tar %s: bad pax header", m_Path.c_str());
                return false;
            }
        }
        else if (type != 'K' && type != 'g')
        {
            std::string name = Field(header, 100);
            if (posix && header[345] != '\0')
                name = Field(header + 345, 155) + "/" + name;
            if (!longName.empty())
                name = longName;
            longName.clear();
            if (type == '0' || type == '\0' || type == '7')
                regular(Member{name, size, offset});
        }
        offset += padded;
    }
}

bool CTarBall::IsFileOk()
{
    CFile file(m_Path, 0, 1, false);
    if (!file.IsValid())
        return false;
    return Walk(file.GetFd(), file.GetSize(), [](const Member&) {});
}

CSlice<unsigned char> CTarBall::Find(const std::string& member, size_t maxBytes)
{
    CFile file(m_Path, 0, 1, false);
    if (!file.IsValid())
        return {};
    const std::string wanted = WithoutDotSlash(member);
    Member found;
    bool any = false;
    if (!Walk(file.GetFd(), file.GetSize(), [&](const Member& m) {
            if (WithoutDotSlash(m.name) == wanted)
            {
                found = m;
                any = true;
            }
        }))
        return {};
    if (!any)
        return {};
    if (found.size > maxBytes)
    {
        Log().warn("tar %s: member %s has %llu bytes, more than %zu", m_Path.c_str(), wanted.c_str(),
                   static_cast<unsigned long long>(found.size), maxBytes);
        return {};
    }
    CSlice<unsigned char> bytes(static_cast<size_t>(found.size));
    if (found.size > 0 && !ReadAt(file.GetFd(), bytes.Data(), bytes.Length(), found.dataOffset))
        return {};
    return bytes;
}
}  // namespace QW
