#pragma once

// A pseudo-terminal standing in for the board's UART: the test holds the master side (the far
// end of the serial line) and links the slave where the server opens its device.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "Program.h"

namespace TestSupport
{
class CPty
{
public:
    CPty() : m_Master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        if (m_Master >= 0 && ::grantpt(m_Master) == 0 && ::unlockpt(m_Master) == 0)
        {
            char name[128];
            if (::ptsname_r(m_Master, name, sizeof name) == 0)
                m_Slave = name;
        }
    }
    ~CPty() { CloseMaster(); }
    CPty(const CPty&) = delete;
    CPty& operator=(const CPty&) = delete;

    bool IsOpen() const { return m_Master >= 0 && !m_Slave.empty(); }
    int Master() const { return m_Master; }
    const std::string& SlavePath() const { return m_Slave; }

    // A symbolic link to the slave at a host path (made with its folders, replacing what is there).
    bool LinkAt(const std::filesystem::path& link) const
    {
        std::error_code ec;
        std::filesystem::create_directories(link.parent_path(), ec);
        std::filesystem::remove(link, ec);
        std::filesystem::create_symlink(m_Slave, link, ec);
        return !ec;
    }

    // The far end sends bytes into the line.
    bool Write(const std::string& bytes) const
    {
        size_t done = 0;
        while (done < bytes.size())
        {
            const ssize_t n = ::write(m_Master, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

    // Up to count bytes the line carried to the far end; fewer when nothing more comes within
    // limitMs of real time.
    std::string Read(size_t count, int limitMs = 5000) const { return ReadFor(m_Master, count, limitMs); }

    void CloseMaster()
    {
        if (m_Master >= 0)
            ::close(m_Master);
        m_Master = -1;
    }

private:
    int m_Master;
    std::string m_Slave;
};
}  // namespace TestSupport
