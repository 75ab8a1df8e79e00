#pragma once

#include "CSlice.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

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

private:
    struct Member
    {
        std::string name;
        uint64_t size = 0;
        uint64_t dataOffset = 0;
    };

    // Calls `regular` for every regular member; false when the archive is not readable.
    bool Walk(int fd, uint64_t fileSize, const std::function<void(const Member&)>& regular) const;

    std::string m_Path;
};
}  // namespace QW
