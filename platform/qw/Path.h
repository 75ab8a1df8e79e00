#pragma once

#include <string>

namespace QW::Path
{
// The board root put in front of every absolute path the system opens. "/" on the board (nothing
// changes), a folder made by the simulator on a development machine, a temporary folder in a test.
// Callers hand Resolve the path as the board names it, never one that was resolved already.

// "<root><absolutePath>" for a path that begins with "/"; a relative path is returned unchanged.
// "." and ".." components of an absolute path are taken away by their text ("/a/../b" is
// "<root>/b"), so the path opened is the path checked; one whose ".." would climb above "/", and
// so out of the root, is refused: logged, and answered with an empty text, which no open, folder
// or program call takes. Links are not looked at: refusing them is the opener's part.
std::string Resolve(const std::string& absolutePath);

// Sets the root for the whole process (the --root option). An empty text means "/"; trailing
// slashes are dropped; a relative folder is taken relative to the current working folder.
void SetRoot(const std::string& root);

// The root in use ("/" by default), without a trailing slash unless it is "/" itself.
std::string Root();

// True when the root is "/" (the board itself).
bool IsBoardRoot();

// Sets a root for the lifetime of the object and puts the previous one back afterwards. The
// default constructor makes a fresh, empty temporary folder, uses it as root and removes it with
// everything in it on destruction (a test's private board). Scopes nest; they are meant for tests,
// which run one at a time.
class CScopedRoot
{
public:
    CScopedRoot();
    explicit CScopedRoot(const std::string& root);
    ~CScopedRoot();
    CScopedRoot(const CScopedRoot&) = delete;
    CScopedRoot& operator=(const CScopedRoot&) = delete;

    // The root this scope set (as Root() reports it).
    const std::string& Folder() const { return m_Folder; }

    // Shorthand for Resolve while this scope is active.
    std::string operator()(const std::string& absolutePath) const { return Resolve(absolutePath); }

private:
    std::string m_Previous;
    std::string m_Folder;
    bool m_Owned = false;
};
}  // namespace QW::Path
