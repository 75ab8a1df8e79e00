#pragma once

#include "CSlice.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace QW
{
// Reads a plain (uncompressed) tar archive under the board root: ustar, GNU and pax headers.
class CTarBall
{
public:
    explicit CTarBall(const std::string& path);

    // A readable archive: every header has a valid checksum and a known form, every member's data
    // lies inside the file, and the archive ends with its two zero blocks.
    bool IsFileOk();

    // The bytes of the regular member of that name ("./" in front of either name is ignored). No
    // buffer when the archive is not readable, the member is absent or larger than maxBytes. When
    // a name appears twice, the later member counts, as it would on extraction.
    CSlice<unsigned char> Find(const std::string& member, size_t maxBytes = 1 << 20);

    // Hands the bytes of the regular member of that name (as Find names it) to `chunk` piece by
    // piece, however large it is. False when the archive is not readable, the member is absent,
    // or `chunk` returns false.
    bool ReadMember(const std::string& member,
                    const std::function<bool(const unsigned char*, size_t)>& chunk);

    // One member as an extraction would see it: its name and link target after long-name and
    // pax records, its type ('0' regular, '1' hard link, '2' symbolic link, '5' folder, ...)
    // and the size of its data.
    struct Entry
    {
        std::string name;
        std::string linkName;
        char type = '0';
        uint64_t size = 0;
    };

    // Every member in archive order, of a plain or a gzip-compressed archive, so a caller can
    // look at what an extraction would create before it runs one. False (and no entries) when
    // the archive is not readable or holds more than maxEntries members.
    bool List(std::vector<Entry>& entries, size_t maxEntries = 100000);

private:
    struct Member
    {
        std::string name;
        uint64_t size = 0;
        uint64_t dataOffset = 0;
    };

    // Calls `regular` for every regular member; false when the archive is not readable.
    bool Walk(int fd, uint64_t fileSize, const std::function<void(const Member&)>& regular) const;
    // The regular member of that name (the later of two); false when absent or unreadable.
    bool FindMember(int fd, uint64_t fileSize, const std::string& member, Member& found) const;

    std::string m_Path;
};
}  // namespace QW
