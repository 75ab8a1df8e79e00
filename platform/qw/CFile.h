#pragma once

#include "CSlice.h"
#include "CUncopyable.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace QW
{
// A file descriptor opened under the board root (QW::Path).
//
// Modes: 0 an existing file, read only; 1 an existing file, read and write; 2 an existing file,
// write only, not truncated; 4 create or truncate, write only; 5 create or truncate, read and
// write. Modes 4 and 5 refuse a symbolic link in the last path component and create with 0644.
// Every descriptor is close-on-exec. `access` has no effect. `flag` true: device files are opened
// with O_SYNC (uncached "/dev/mem" mappings) and Flush() syncs a regular file to its storage.
//
// Under a board root other than "/", the files below "/sys/" are plain files standing in for sysfs
// attributes: opened for writing (modes 1 and 2), each Write replaces the whole content, so the file
// reads back exactly the last text written, as an attribute does.
class CFile : private CUncopyable
{
public:
    CFile() = default;
    CFile(const std::string& path, int mode, int access, bool flag);
    ~CFile();

    bool Open(const std::string& path, int mode, int access, bool flag);
    void Close();
    bool IsValid() const { return m_Fd >= 0; }

    // Size in bytes of a regular file; 0 for other kinds and when not open.
    uint64_t GetSize() const;

    // Bytes read (0 at the end of the file), or -1 on failure. A regular file is read until n
    // bytes or its end; other files give what one read returns.
    int64_t Read(void* buf, size_t n);
    // Bytes written, or -1 when nothing could be written. Fewer than n only after a failure.
    int64_t Write(const void* buf, size_t n);
    // The slice's bytes; a slice without a buffer writes nothing (0).
    int64_t Write(const CSlice<unsigned char>& bytes) { return Write(bytes.Data(), bytes.Length()); }

    bool Flush();
    bool SeekToStart();
    int GetFd() const { return m_Fd; }
    const std::string& GetPath() const { return m_Path; }

private:
    int m_Fd = -1;
    bool m_Sync = false;
    bool m_Regular = false;
    bool m_Attribute = false;  // a simulated sysfs attribute (see above)
    std::string m_Path;
};
}  // namespace QW
