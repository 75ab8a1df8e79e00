#include "CTarBall.h"

#include "CFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <zlib.h>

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

// The "path" and "linkpath" records of pax extended header data ("<length> <key>=<value>\n"
// records).
bool PaxRecords(const std::string& data, std::string& path, std::string& linkPath)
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
        else if (record.rfind("linkpath=", 0) == 0)
            linkPath = record.substr(9);
        at += length;
    }
    return true;
}

// An archive read front to back: a plain file by offset, or any file through zlib, which reads
// gzip-compressed data and passes plain data through as it is.
class CSource
{
public:
    virtual ~CSource() = default;
    // Exactly n bytes, or false.
    virtual bool Read(void* buf, size_t n) = 0;
    // Passes n bytes; false when the archive ends before them.
    virtual bool Skip(uint64_t n) = 0;
    uint64_t Offset() const { return m_Offset; }

protected:
    uint64_t m_Offset = 0;
};

class CPlainSource : public CSource
{
public:
    CPlainSource(int fd, uint64_t size) : m_Fd(fd), m_Size(size) {}
    bool Read(void* buf, size_t n) override
    {
        if (n > m_Size - m_Offset || !ReadAt(m_Fd, buf, n, m_Offset))
            return false;
        m_Offset += n;
        return true;
    }
    bool Skip(uint64_t n) override
    {
        if (n > m_Size - m_Offset)
            return false;
        m_Offset += n;
        return true;
    }

private:
    int m_Fd;
    uint64_t m_Size;
};

class CZlibSource : public CSource
{
public:
    explicit CZlibSource(gzFile file) : m_File(file) {}
    bool Read(void* buf, size_t n) override
    {
        auto* out = static_cast<unsigned char*>(buf);
        while (n > 0)
        {
            const unsigned part = static_cast<unsigned>(std::min<size_t>(n, 1u << 30));
            const int got = ::gzread(m_File, out, part);
            if (got <= 0)
                return false;
            out += got;
            n -= static_cast<size_t>(got);
            m_Offset += static_cast<uint64_t>(got);
        }
        return true;
    }
    bool Skip(uint64_t n) override
    {
        unsigned char buffer[64 * 1024];
        while (n > 0)
        {
            const size_t part = static_cast<size_t>(std::min<uint64_t>(n, sizeof buffer));
            if (!Read(buffer, part))
                return false;
            n -= part;
        }
        return true;
    }

private:
    gzFile m_File;
};

// Calls `member` for every member of the archive in order (long-name and pax records applied);
// false when the archive is not readable or `member` returns false.
bool WalkSource(CSource& source, const std::string& path,
                const std::function<bool(const CTarBall::Entry&, uint64_t)>& member)
{
    unsigned char header[kBlock];
    std::string longName;  // from a GNU 'L' member or a pax 'path' record, for the next member
    std::string longLink;  // from a GNU 'K' member or a pax 'linkpath' record
    for (;;)
    {
        if (!source.Read(header, kBlock))
        {
            Log().debug("tar %s: ends without its end-of-archive blocks", path.c_str());
            return false;
        }
        if (std::all_of(header, header + kBlock, [](unsigned char b) { return b == 0; }))
        {
            // The end: a second zero block must follow.
            if (!source.Read(header, kBlock) ||
                !std::all_of(header, header + kBlock, [](unsigned char b) { return b == 0; }))
            {
                Log().debug("tar %s: a lone zero block", path.c_str());
                return false;
            }
            return true;
        }
        const bool posix = std::memcmp(header + 257,
                                       "ustar\0"
                                       "00",
                                       8) == 0;
        const bool gnu = std::memcmp(header + 257, "ustar  \0", 8) == 0;
        uint64_t size = 0;
        if ((!posix && !gnu) || !ChecksumOk(header) || !Number(header + 124, 12, size))
        {
            Log().debug("tar %s: bad header at %llu", path.c_str(),
                        static_cast<unsigned long long>(source.Offset() - kBlock));
            return false;
        }
        const char type = static_cast<char>(header[156]);
        // Links, devices, folders and fifos carry no data whatever their size field says; every
        // other type, unknown ones included, is followed by its data.
        const bool hasData = type < '1' || type > '6';
        const uint64_t dataSize = hasData ? size : 0;
        const uint64_t padded = (dataSize + kBlock - 1) / kBlock * kBlock;
        if (padded < dataSize)
            return false;
        if (type == 'L' || type == 'K' || type == 'x')
        {
            if (size > kMaxHeaderData)
                return false;
            std::string data(static_cast<size_t>(size), '\0');
            if (!source.Read(data.data(), data.size()) || !source.Skip(padded - size))
            {
                Log().debug("tar %s: member data beyond the end of the file", path.c_str());
                return false;
            }
            if (type == 'L')
                longName = Field(reinterpret_cast<const unsigned char*>(data.data()), data.size());
            else if (type == 'K')
                longLink = Field(reinterpret_cast<const unsigned char*>(data.data()), data.size());
            else if (!PaxRecords(data, longName, longLink))
            {
                Log().debug("tar %s: bad pax header", path.c_str());
                return false;
            }
            continue;
        }
        const uint64_t dataOffset = source.Offset();
        if (type != 'g')
        {
            CTarBall::Entry entry;
            entry.name = Field(header, 100);
            if (posix && header[345] != '\0')
                entry.name = Field(header + 345, 155) + "/" + entry.name;
            if (!longName.empty())
                entry.name = longName;
            entry.linkName = longLink.empty() ? Field(header + 157, 100) : longLink;
            entry.type = type == '\0' ? '0' : type;
            entry.size = dataSize;
            longName.clear();
            longLink.clear();
            if (!member(entry, dataOffset))
                return false;
        }
        if (!source.Skip(padded))
        {
            Log().debug("tar %s: member data beyond the end of the file", path.c_str());
            return false;
        }
    }
}
}  // namespace

CTarBall::CTarBall(const std::string& path) : m_Path(path) {}

bool CTarBall::Walk(int fd, uint64_t fileSize, const std::function<void(const Member&)>& regular) const
{
    CPlainSource source(fd, fileSize);
    return WalkSource(source, m_Path,
                      [&](const Entry& entry, uint64_t dataOffset)
                      {
                          if (entry.type == '0' || entry.type == '7')
                              regular(Member{entry.name, entry.size, dataOffset});
                          return true;
                      });
}

bool CTarBall::List(std::vector<Entry>& entries, size_t maxEntries)
{
    entries.clear();
    CFile file(m_Path, 0, 1, false);
    if (!file.IsValid())
        return false;
    const int fd = ::dup(file.GetFd());
    if (fd < 0)
        return false;
    gzFile gz = ::gzdopen(fd, "rb");
    if (gz == nullptr)
    {
        ::close(fd);
        return false;
    }
    CZlibSource source(gz);
    const bool ok =
        WalkSource(source, m_Path,
                   [&](const Entry& entry, uint64_t)
                   {
                       if (entries.size() >= maxEntries)
                       {
                           Log().debug("tar %s: more than %zu members", m_Path.c_str(), maxEntries);
                           return false;
                       }
                       entries.push_back(entry);
                       return true;
                   });
    ::gzclose(gz);
    if (!ok)
        entries.clear();
    return ok;
}

bool CTarBall::IsFileOk()
{
    CFile file(m_Path, 0, 1, false);
    if (!file.IsValid())
        return false;
    return Walk(file.GetFd(), file.GetSize(), [](const Member&) {});
}

bool CTarBall::FindMember(int fd, uint64_t fileSize, const std::string& member, Member& found) const
{
    const std::string wanted = WithoutDotSlash(member);
    bool any = false;
    if (!Walk(fd, fileSize,
              [&](const Member& m)
              {
                  if (WithoutDotSlash(m.name) == wanted)
                  {
                      found = m;
                      any = true;
                  }
              }))
        return false;
    return any;
}

CSlice<unsigned char> CTarBall::Find(const std::string& member, size_t maxBytes)
{
    CFile file(m_Path, 0, 1, false);
    Member found;
    if (!file.IsValid() || !FindMember(file.GetFd(), file.GetSize(), member, found))
        return {};
    if (found.size > maxBytes)
    {
        Log().warn("tar %s: member %s has %llu bytes, more than %zu", m_Path.c_str(), member.c_str(),
                   static_cast<unsigned long long>(found.size), maxBytes);
        return {};
    }
    CSlice<unsigned char> bytes(static_cast<size_t>(found.size));
    if (found.size > 0 && !ReadAt(file.GetFd(), bytes.Data(), bytes.Length(), found.dataOffset))
        return {};
    return bytes;
}

bool CTarBall::ReadMember(const std::string& member,
                          const std::function<bool(const unsigned char*, size_t)>& chunk)
{
    CFile file(m_Path, 0, 1, false);
    Member found;
    if (!file.IsValid() || !FindMember(file.GetFd(), file.GetSize(), member, found))
        return false;
    std::vector<unsigned char> buffer(128 * 1024);
    uint64_t offset = found.dataOffset;
    for (uint64_t left = found.size; left > 0;)
    {
        const size_t part = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
        if (!ReadAt(file.GetFd(), buffer.data(), part, offset) || !chunk(buffer.data(), part))
            return false;
        offset += part;
        left -= part;
    }
    return true;
}
}  // namespace QW
