#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace ZEL
{
// The file of saved values and the last good copy kept beside it ("<path>.bak"). A write replaces
// the file atomically (temporary file, fsync, rename) and first makes the copy it replaces the
// last good one, so at every moment one complete file is there to load. Files are created with
// mode 0600: saved values may hold secrets.
class CSavedFile
{
public:
    // boardPath: the file as the board names it (resolved under the board root here).
    explicit CSavedFile(const std::string& boardPath);

    // Reads the file; when it is missing, torn or not a saved-values document, the last good copy
    // is read instead and the fault logged (a bad file is moved aside to "<path>.corrupt"). False
    // when neither could be read; doc is then an empty object. What writes cut short left beside
    // the file is removed.
    bool Load(nlohmann::ordered_json& doc);

    // Replaces the file with text (a whole document). False (logged) when it could not be
    // written; the file on disk is then unchanged.
    bool Write(const std::string& text);

    // The file as the host sees it.
    const std::string& Path() const { return m_Path; }
    std::string BackupPath() const { return m_Path + ".bak"; }

private:
    void RemoveLeftovers() const;
    static bool ReadDocument(const std::string& path, nlohmann::ordered_json& doc, std::string& why);

    std::string m_BoardPath;
    std::string m_Path;
    bool m_CurrentIsGood = false;  // the file at m_Path is a complete document we may keep as the copy
    bool m_FolderThere = false;    // the file's folder was there at the last write
};
}  // namespace ZEL
