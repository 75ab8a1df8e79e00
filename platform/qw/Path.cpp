#include "Path.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unistd.h>

#include <log4cpp/Category.hh>

namespace QW::Path
{
namespace
{
std::mutex g_Mutex;
std::string g_Root = "/";

std::string Normalised(const std::string& root)
{
    std::string folder = root;
    if (folder.empty())
        return "/";
    if (folder.front() != '/')
    {
        std::error_code ec;
        const auto cwd = std::filesystem::current_path(ec);
        folder = (ec ? std::string("/") : cwd.string()) + "/" + folder;
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}
}  // namespace

std::string Resolve(const std::string& absolutePath)
{
    if (absolutePath.empty() || absolutePath.front() != '/')
        return absolutePath;
    std::lock_guard<std::mutex> lock(g_Mutex);
    if (g_Root == "/")
        return absolutePath;
    return g_Root + absolutePath;
}

void SetRoot(const std::string& root)
{
    const std::string folder = Normalised(root);
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Root = folder;
}

std::string Root()
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    return g_Root;
}

bool IsBoardRoot()
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    return g_Root == "/";
}

CScopedRoot::CScopedRoot() : m_Previous(Root())
{
    std::error_code ec;
    std::string base = std::filesystem::temp_directory_path(ec).string();
    if (ec || base.empty())
        base = "/tmp";
    std::string pattern = base + "/qw-root-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr)
    {
        m_Owned = true;
        SetRoot(pattern);
    }
    else
    {
        // Going on with the previous root would let a test write to the real files it names.
        log4cpp::Category::getInstance("qw.path").fatal("cannot create a temporary root under %s",
                                                        base.c_str());
        std::abort();
    }
    m_Folder = Root();
}

CScopedRoot::CScopedRoot(const std::string& root) : m_Previous(Root())
{
    SetRoot(root);
    m_Folder = Root();
}

CScopedRoot::~CScopedRoot()
{
    SetRoot(m_Previous);
    if (m_Owned)
    {
        // remove_all does not follow symbolic links, so a link planted in the folder cannot take
        // anything outside it along.
        std::error_code ec;
        std::filesystem::remove_all(m_Folder, ec);
    }
}
}  // namespace QW::Path
