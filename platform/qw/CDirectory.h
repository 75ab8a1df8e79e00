#pragma once

#include <string>
#include <vector>

namespace QW
{
// The entries of a folder under the board root, in byte order of their names, read once at Open.
// GetNextFile and GetNextEntry share one cursor.
class CDirectory
{
public:
    CDirectory() = default;
    explicit CDirectory(const std::string& path);

    bool Open(const std::string& path);
    bool IsOpen() const { return m_Open; }

    // The next entry that is not a folder (a link to a folder counts as a folder); "" at the end.
    std::string GetNextFile();
    // The next entry of any kind, "." and ".." included; "" at the end.
    std::string GetNextEntry();

    void Close();

private:
    struct Entry
    {
        std::string name;
        bool folder = false;
    };

    std::vector<Entry> m_Entries;
    size_t m_Next = 0;
    bool m_Open = false;
};
}  // namespace QW
