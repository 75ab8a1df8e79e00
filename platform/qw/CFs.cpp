#include "CFs.h"

#include "Path.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <log4cpp/Category.hh>

namespace QW
{
namespace
{
log4cpp::Category& Log() { return log4cpp::Category::getInstance("qw.file"); }

bool IsFolder(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SyncResolvedFolder(const std::string& resolved)
{
    const int fd = ::open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool WriteAll(int fd, const char* data, size_t n)
{
    while (n > 0)
    {
        const ssize_t put = ::write(fd, data, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

// Copies the regular file `from` into a new file beside `to`, syncs it and renames it over `to`.
bool CopyAcross(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st{};
    if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode))
    {
        Log().error("move %s to %s: only a regular file can be moved to another file system", from.c_str(), to.c_str());
        if (in >= 0)
            ::close(in);
        return false;
    }
    std::string temp = to + ".move-XXXXXX";
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0)
    {
        Log().error("move %s to %s: cannot create %s: %s", from.c_str(), to.c_str(), temp.c_str(), std::strerror(errno));
        ::close(in);
        return false;
    }
    bool ok = true;
    char buf[65536];
    for (;;)
    {
        const ssize_t got = ::read(in, buf, sizeof(buf));
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            break;
        if (got < 0 || !WriteAll(out, buf, static_cast<size_t>(got)))
        {
            ok = false;
            break;
        }
    }
    ok = ok && ::fchmod(out, st.st_mode & 07777) == 0 && ::fsync(out) == 0;
    const int savedErrno = errno;
    ok = (::close(out) == 0) && ok;
    ::close(in);
    if (!ok || ::rename(temp.c_str(), to.c_str()) != 0)
    {
        Log().error("move %s to %s: copy failed: %s", from.c_str(), to.c_str(), std::strerror(ok ? errno : savedErrno));
        ::unlink(temp.c_str());
        return false;
    }
    if (::unlink(from.c_str()) != 0)
    {
        Log().error("move %s to %s: copied, but the source stays: %s", from.c_str(), to.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool IsNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '+' || c == '-';
}
}  // namespace

bool CFs::FsNodeExists(const std::string& path)
{
    struct stat st{};
    return ::lstat(Path::Resolve(path).c_str(), &st) == 0;
}

bool CFs::DelFile(const std::string& path)
{
    const std::string resolved = Path::Resolve(path);
    if (resolved.empty())
        return false;  // refused by the resolver: nothing there was removed
    struct stat st{};
    if (::lstat(resolved.c_str(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode))
    {
        Log().error("delete %s: is a folder", resolved.c_str());
        return false;
    }
    if (::unlink(resolved.c_str()) != 0 && errno != ENOENT)
    {
        Log().error("delete %s failed: %s", resolved.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool CFs::MkDir(const std::string& path, unsigned mode)
{
    std::string resolved = Path::Resolve(path);
    while (resolved.size() > 1 && resolved.back() == '/')
        resolved.pop_back();
    if (resolved.empty())
        return false;
    if (IsFolder(resolved))
        return true;
    // Parents first, from the top.
    for (size_t slash = resolved.find('/', 1); slash != std::string::npos; slash = resolved.find('/', slash + 1))
    {
        const std::string parent = resolved.substr(0, slash);
        if (::mkdir(parent.c_str(), 0777) != 0 && !(errno == EEXIST && IsFolder(parent)))
        {
            Log().error("create folder %s: %s: %s", resolved.c_str(), parent.c_str(),
                        std::strerror(errno == EEXIST ? ENOTDIR : errno));
            return false;
        }
    }
    if (::mkdir(resolved.c_str(), 0700) != 0)
    {
        if (errno == EEXIST && IsFolder(resolved))
            return true;
        Log().error("create folder %s failed: %s", resolved.c_str(), std::strerror(errno == EEXIST ? ENOTDIR : errno));
        return false;
    }
    // Created private first, then given exactly the mode asked for, whatever the umask.
    if (::chmod(resolved.c_str(), mode & 07777) != 0)
    {
        Log().error("create folder %s: setting mode %o failed: %s", resolved.c_str(), mode, std::strerror(errno));
        return false;
    }
    return true;
}

bool CFs::ReplaceFile(const std::string& path, const std::string& contents, unsigned mode)
{
    const std::string resolved = Path::Resolve(path);
    if (resolved.empty())
        return false;  // refused by the resolver; a temporary name of "" would be a relative one
    std::string temp = resolved + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());  // O_EXCL: never follows a planted link
    if (fd < 0)
    {
        Log().error("replace %s: cannot create a temporary file: %s", resolved.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = ::fchmod(fd, mode & 07777) == 0 && WriteAll(fd, contents.data(), contents.size()) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), resolved.c_str()) != 0)
    {
        Log().error("replace %s failed: %s", resolved.c_str(), std::strerror(ok ? errno : writeErrno));
        ::unlink(temp.c_str());
        return false;
    }
    const size_t slash = resolved.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : resolved.substr(0, slash));
    SyncResolvedFolder(folder);  // the rename itself survives a power cut
    return true;
}

bool CFs::SyncFolder(const std::string& path)
{
    return SyncResolvedFolder(Path::Resolve(path));
}

bool CFs::ReplaceLink(const std::string& path, const std::string& target)
{
    const std::string resolved = Path::Resolve(path);
    if (resolved.empty())
        return false;
    const size_t slash = resolved.rfind('/');
    const std::string folder = resolved.substr(0, slash + 1);
    const std::string temporary = folder + "." + resolved.substr(slash + 1) + ".new";
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0)
        return false;
    if (::rename(temporary.c_str(), resolved.c_str()) != 0)
    {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        return false;
    }
    return SyncResolvedFolder(folder);
}

bool CFs::IsRegularFileIn(const std::string& path, const std::string& folder)
{
    if (folder.empty() || folder.back() != '/' || path.compare(0, folder.size(), folder) != 0)
        return false;
    const std::string name = path.substr(folder.size());
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return false;
    const std::string resolvedFolder = Path::Resolve(folder);
    const std::string resolved = Path::Resolve(path);
    struct stat folderInfo
    {
    };
    struct stat info
    {
    };
    return !resolvedFolder.empty() && !resolved.empty() &&
           ::lstat(resolvedFolder.substr(0, resolvedFolder.size() - 1).c_str(), &folderInfo) == 0 &&
           S_ISDIR(folderInfo.st_mode) && ::lstat(resolved.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool CFs::MoveFile(const std::string& from, const std::string& to)
{
    const std::string source = Path::Resolve(from);
    const std::string target = Path::Resolve(to);
    if (::rename(source.c_str(), target.c_str()) == 0)
        return true;
    if (errno == EXDEV)
        return CopyAcross(source, target);
    Log().error("move %s to %s failed: %s", source.c_str(), target.c_str(), std::strerror(errno));
    return false;
}

std::string CFs::NormalizeFilename(const std::string& path, const std::string& /*how*/)
{
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string name = path.substr(nameStart);
    for (char& c : name)
        if (!IsNameCharacter(c))
            c = '_';
    if (name.empty() || name == "." || name == "..")
        name.assign(1, '_');  // not operator=(const char*): g++ 12 warns falsely there
    return path.substr(0, nameStart) + name;
}

std::string CFs::RemoveExtension(const std::string& name)
{
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return name;
    return name.substr(0, dot);
}
}  // namespace QW
