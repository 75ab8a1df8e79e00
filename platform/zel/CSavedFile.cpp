/*
 * Reads and replaces one JSON file of saved values, with a backup to fall back on. Load clears
 * away leftovers, tries the file, then the backup, and records in m_CurrentIsGood whether the file
 * itself was sound. Write uses that flag to decide whether the present file may become the backup
 * before new text replaces it. m_FolderThere spares later writes the folder check until a write
 * fails.
 */
#include "CSavedFile.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <log4cpp/Category.hh>

#include "CFs.h"
#include "Path.h"

namespace ZEL
{
namespace
{
log4cpp::Category& Log() { return log4cpp::Category::getInstance("zel.saved"); }
}  // namespace

// Both forms of the path are kept: ReplaceFile is given the board path, while reads, links and
// renames here use the resolved one.
CSavedFile::CSavedFile(const std::string& boardPath) : m_BoardPath(boardPath), m_Path(QW::Path::Resolve(boardPath)) {}

bool CSavedFile::ReadDocument(const std::string& path, nlohmann::ordered_json& doc, std::string& why)
{
    std::ifstream in(path, std::ios::binary);
    // "missing" stands for any file that cannot be opened, and Load compares against this very
    // word.
    if (!in)
    {
        why = "missing";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    doc = nlohmann::ordered_json::parse(text.str(), nullptr, false);
    if (doc.is_discarded())
    {
        why = "not complete JSON (torn or corrupt)";
        return false;
    }
    if (!doc.is_object() || !doc.contains("values") || !doc["values"].is_object())
    {
        why = "not a saved-values document";
        return false;
    }
    return true;
}

void CSavedFile::RemoveLeftovers() const
{
    // What a write cut short (a kill, a power cut) leaves: its temporary file, and the copy on its
    // way to becoming the last good one. Neither is ever read.
    const std::filesystem::path file(m_Path);
    const std::string stem = file.filename().string() + ".";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec))
    {
        const std::string name = entry.path().filename().string();
        const std::string tail = name.compare(0, stem.size(), stem) == 0 ? name.substr(stem.size()) : "";
        // Six letters or digits after "<name>." mark a temporary file; "bak" has three and
        // "corrupt" seven, so those two are kept.
        const bool temporary = tail.size() == 6 && std::all_of(tail.begin(), tail.end(), [](unsigned char c) {
                                   return std::isalnum(c) != 0;
                               });
        if ((temporary || tail == "bak.tmp") && entry.is_regular_file(ec))
        {
            std::filesystem::remove(entry.path(), ec);
        }
    }
}

bool CSavedFile::Load(nlohmann::ordered_json& doc)
{
    RemoveLeftovers();
    std::string why;
    // Stays false when the backup is used, so that the next Write does not replace the good backup
    // with a bad file.
    m_CurrentIsGood = false;
    if (ReadDocument(m_Path, doc, why))
    {
        m_CurrentIsGood = true;
        return true;
    }
    bool present = why != "missing";
    if (present)
    {
        Log().error("saved values %s are %s; using the last good copy %s", m_Path.c_str(), why.c_str(),
                    BackupPath().c_str());
        std::error_code ec;
        std::filesystem::rename(m_Path, m_Path + ".corrupt", ec);
    }
    std::string backupWhy;
    if (ReadDocument(BackupPath(), doc, backupWhy))
    {
        if (!present)
        {
            Log().warn("saved values %s missing; using the last good copy %s", m_Path.c_str(),
                       BackupPath().c_str());
        }
        return true;
    }
    // Nothing is logged when both files are missing, as on a first start.
    if (present || backupWhy != "missing")
    {
        Log().error("no usable saved values (%s: %s, %s: %s); starting from defaults", m_Path.c_str(),
                    why.c_str(), BackupPath().c_str(), backupWhy.c_str());
    }
    doc = nlohmann::ordered_json::object();
    return false;
}

bool CSavedFile::Write(const std::string& text)
{
    // The folder is made once; should it go, the write that fails for it makes it again.
    const bool folderWasThere = m_FolderThere;
    if (!m_FolderThere)
    {
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::path(m_Path).parent_path();
        // create_directories returns false for a folder that already exists, hence the second
        // test.
        m_FolderThere = folder.empty() || std::filesystem::create_directories(folder, ec) ||
                        std::filesystem::is_directory(folder, ec);
    }
    if (m_CurrentIsGood)
    {
        // The file about to be replaced becomes the last good copy, swapped in atomically too.
        // (A copy a write cut short left in the way is taken away first.)
        const std::string backup = BackupPath();
        const std::string copy = backup + ".tmp";
        // A hard link keeps the old content under a second name, so the file stays in place until
        // ReplaceFile swaps in the new one.
        bool linked = ::link(m_Path.c_str(), copy.c_str()) == 0;
        if (!linked && errno == EEXIST)
        {
            ::unlink(copy.c_str());
            // A rename between two names of the same file succeeds but removes neither, so a
            // repeat after a failed replacement can leave this copy too.
            linked = ::link(m_Path.c_str(), copy.c_str()) == 0;
        }
        if (!linked || ::rename(copy.c_str(), backup.c_str()) != 0)
        {
            Log().warn("cannot keep the last good copy %s: %s", backup.c_str(), std::strerror(errno));
            ::unlink(copy.c_str());
        }
    }
    if (!QW::CFs::ReplaceFile(m_BoardPath, text, 0600))
    {
        m_FolderThere = false;
        if (folderWasThere && !std::filesystem::exists(std::filesystem::path(m_Path).parent_path()))
        {
            Log().warn("the folder of saved values %s was taken away; it is made again", m_Path.c_str());
            // Recurses once at most: m_FolderThere is now false, so the inner call sees
            // folderWasThere as false.
            return Write(text);
        }
        Log().error("cannot write saved values %s; the file on disk is unchanged", m_Path.c_str());
        return false;
    }
    m_CurrentIsGood = true;
    return true;
}
}  // namespace ZEL
