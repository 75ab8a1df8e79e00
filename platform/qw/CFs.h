#pragma once

#include <string>

namespace QW
{
// File-system operations on board paths (resolved under the root, QW::Path).
class CFs
{
public:
    // Something exists at the path; a symbolic link counts, also a dangling one.
    static bool FsNodeExists(const std::string& path);

    // Removes a file or a symbolic link (never its target, never a folder). A missing file is
    // no error.
    static bool DelFile(const std::string& path);

    // Creates the folder and its missing parents. The folder itself gets exactly `mode`; parents
    // it has to create get the usual 0777 less the umask, as "mkdir -p -m" does. An existing
    // folder (or a link to one) is success and keeps its mode.
    static bool MkDir(const std::string& path, unsigned mode);

    // Renames `from` to `to`, replacing an existing file there. Across file systems a regular file
    // is copied beside the target, synced, put in place by rename and the source is removed.
    static bool MoveFile(const std::string& from, const std::string& to);

    // Replaces the file at `path` with `contents` in one step: a temporary file beside it is
    // written, given `mode`, synced to disk and renamed over the target, then the folder is synced,
    // so a reader or a power cut finds either the old file or the new one, never a part. A planted
    // link at the temporary name cannot redirect the write.
    static bool ReplaceFile(const std::string& path, const std::string& contents, unsigned mode);

    // Points the symbolic link at `path` to `target` (stored as given, so a relative target stays
    // relative) in one step: a link under a temporary name beside it is renamed over the old one,
    // so a reader finds the old target or the new one, never no link. The folder is synced. On a
    // failure the old link stays as it was and errno tells why.
    static bool ReplaceLink(const std::string& path, const std::string& target);

    // True when `path` names an entry right inside `folder` (a board folder ending in "/"), that
    // entry is a regular file and neither it nor the folder is a symbolic link: a file that a
    // writer of that folder stored there, not one reached through it.
    static bool IsRegularFileIn(const std::string& path, const std::string& folder);

    // Flushes the folder's entries to disk, so that a rename or a new link in it survives a power
    // cut.
    static bool SyncFolder(const std::string& path);

    // Text only (no file access): the folder part up to the last "/" is kept as it is; in the name
    // after it every character outside [A-Za-z0-9._+-] becomes "_", and an empty name, "." or ".."
    // becomes "_". The result therefore always names an entry of the input's folder. `how` is "c"
    // at every call site; other values give the same result.
    static std::string NormalizeFilename(const std::string& path, const std::string& how);

    // Text only: what comes before the last "." that follows the last "/"; unchanged when there
    // is none.
    static std::string RemoveExtension(const std::string& name);
};
}  // namespace QW
