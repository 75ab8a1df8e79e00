#pragma once

#include <map>
#include <string>

#include "BoardProfile.h"

// Makes a simulated board root: the files, links, stand-in programs, GPIO tree and physical
// memory file a board of the profile's mode carries. It writes only into a folder that is missing,
// empty, or one it made before (marked); such a folder is emptied and made again, so a user's own
// files are never written over.
class CSimBoard
{
public:
    explicit CSimBoard(const std::string& folder);

    // False, with Error() saying why, when the folder may not be used or something could not be
    // written.
    bool Make(const BoardProfile& profile);

    const std::string& Error() const { return m_Error; }
    // True when the folder is a board root that korvalen-sim made (it holds the marker).
    static bool IsMadeRoot(const std::string& folder);
    // Records in the marker of a root that korvalen-sim made that the board has started (a server
    // ran on it); false, with Error() saying why, when the folder is no such root or the marker
    // could not be written. The marker is replaced in one step, so it is never half written.
    bool MarkStarted();
    // The absolute board root (known once Make has checked the folder).
    const std::string& Root() const { return m_Root; }

private:
    bool PrepareFolder();
    bool MakeFolders();
    bool MakeLinks();
    bool WriteFiles(const std::map<std::string, std::string>& values);
    bool MakeImageLink(const BoardProfile& profile);
    bool WriteStandIns();
    bool CopyHostFiles();
    bool CopyDanteModule();
    bool MakeGpioTree();
    bool MakeUsbTree(const BoardProfile& profile);
    bool MakeUsbIpDrivers();
    bool MakeMemFile();
    bool WriteI2cBuses();
    // The default EDID and the pre-defined ones.
    bool WriteEdids();

    // Writes a whole file at a board path with exactly these permissions, making its folders.
    bool WriteText(const std::string& boardPath, const std::string& text, unsigned perms);
    bool MakeLink(const std::string& boardPath, const std::string& target);
    bool Fail(const std::string& what);
    bool FailErrno(const std::string& what, const std::string& path);

    std::string m_Folder;
    std::string m_Root;
    std::string m_Error;
};
