#pragma once

#include <cstddef>
#include <string>

namespace ZEL
{
// Reads of the few files the management API hands out or trusts (token, SDP files), by host path.
class CApiFile
{
public:
    enum Read_e
    {
        READ_OK,
        READ_MISSING,   // nothing at the path
        READ_REFUSED,   // a symbolic link, not a regular file, or larger than the bound
        READ_FAILED     // cannot be opened or read
    };

    // The whole regular file at path into text, when it holds at most limit bytes. A symbolic link
    // in the last component is never followed, and a FIFO never blocks the caller.
    static Read_e ReadRegular(const std::string& path, size_t limit, std::string& text);
};
}  // namespace ZEL
