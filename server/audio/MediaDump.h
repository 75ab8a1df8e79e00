#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A debug dump of raw media under "/dev/shm": bytes are appended only while the stage's marker
// file exists, to a file created when missing (mode 0600) and kept open, until it has passed the
// stage's cap. Neither the marker nor the file is followed through a link. Failures are ignored:
// a dump never disturbs the media path. Used by one thread at a time.
class MediaDump
{
public:
    MediaDump(std::string marker, uint64_t cap);
    ~MediaDump();
    MediaDump(const MediaDump&) = delete;
    MediaDump& operator=(const MediaDump&) = delete;

    // Appends to the board path `file` (the marker's name with its extension).
    void Write(const std::string& file, const void* data, size_t length);

private:
    void Close();

    const std::string m_Marker;
    const uint64_t m_Cap;
    int m_Fd = -1;
    std::string m_Path;  // of m_Fd
};
