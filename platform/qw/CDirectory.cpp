#include "CDirectory.h"

#include "Path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <log4cpp/Category.hh>

namespace QW
{
CDirectory::CDirectory(const std::string& path) { Open(path); }

bool CDirectory::Open(const std::string& path)
{
    Close();
    const std::string resolved = Path::Resolve(path);
    DIR* dir = ::opendir(resolved.c_str());
    if (dir == nullptr)
    {
        log4cpp::Category::getInstance("qw.file").debug("open folder %s failed: %s", resolved.c_str(),
                                                        std::strerror(errno));
        return false;
    }
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir))
    {
        Entry item;
        item.name = entry->d_name;
        if (entry->d_type == DT_DIR)
            item.folder = true;
        else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
        {
            struct stat st{};
            item.folder = ::fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        m_Entries.push_back(std::move(item));
    }
    ::closedir(dir);
    // std::string compares as unsigned bytes.
    std::sort(m_Entries.begin(), m_Entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    m_Open = true;
    return true;
}

std::string CDirectory::GetNextFile()
{
    while (m_Next < m_Entries.size())
    {
        const Entry& entry = m_Entries[m_Next++];
        if (!entry.folder)
            return entry.name;
    }
    return {};
}

std::string CDirectory::GetNextEntry()
{
    if (m_Next < m_Entries.size())
        return m_Entries[m_Next++].name;
    return {};
}

void CDirectory::Close()
{
    m_Entries.clear();
    m_Next = 0;
    m_Open = false;
}
}  // namespace QW
