#include "Path.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unistd.h>
#include <vector>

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

// The components of an absolute path between its "/"s, empty ones included.
std::vector<std::string> Components(const std::string& path)
{
    std::vector<std::string> components;
    for (size_t begin = 1; begin <= path.size();)
    {
        const size_t end = std::min(path.find('/', begin), path.size());
        components.push_back(path.substr(begin, end - begin));
        begin = end + 1;
    }
    return components;
}

// An absolute path without its "." and ".." components, judged by the text alone; false when a
// ".." would climb above "/". A path without such components is kept exactly as it is; otherwise
// one that names a folder (ending in "/", "." or "..") keeps a trailing "/".
bool WithoutDots(const std::string& path, std::string& clean)
{
    const std::vector<std::string> components = Components(path);
    const auto isDots = [](const std::string& c) { return c == "." || c == ".."; };
    if (std::none_of(components.begin(), components.end(), isDots))
    {
        clean = path;
        return true;
    }
    std::vector<std::string> kept;
    for (const std::string& component : components)
    {
        if (component == "..")
        {
            if (kept.empty())
                return false;
            kept.pop_back();
        }
        else if (!component.empty() && component != ".")
        {
            kept.push_back(component);
        }
    }
    clean.clear();
    for (const std::string& component : kept)
        clean += "/" + component;
    if (clean.empty() || components.back().empty() || isDots(components.back()))
        clean += "/";
    return true;
}
}  // namespace

std::string Resolve(const std::string& absolutePath)
{
    if (absolutePath.empty() || absolutePath.front() != '/')
        return absolutePath;
    std::string clean;
    if (!WithoutDots(absolutePath, clean))
    {
        log4cpp::Category::getInstance("qw.path").error("refused %s: its \"..\" leads out of the board root",
                                                        absolutePath.c_str());
        return std::string();
    }
    std::lock_guard<std::mutex> lock(g_Mutex);
    if (g_Root == "/")
        return clean;
    return g_Root + clean;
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
