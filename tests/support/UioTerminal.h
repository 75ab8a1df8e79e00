#pragma once

// The UIO interrupt device of a test, on a pseudo-terminal.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Path.h"

namespace TestSupport
{
// A raw pseudo-terminal linked at "/dev/uio4" under the board root in use: the UIO device of a
// test. The handler's unmask writes arrive at the master side; interrupt counts written there
// wake the handler's wait, one per 4-byte count.
class CUioTerminal
{
public:
    CUioTerminal()
    {
        m_Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_Master < 0 || ::grantpt(m_Master) != 0 || ::unlockpt(m_Master) != 0)
            return;
        const std::string slave = ::ptsname(m_Master);
        // Raw, so counts pass byte for byte, and held open, so the master never sees a hang-up.
        m_Slave = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios mode{};
        ::tcgetattr(m_Slave, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(m_Slave, TCSANOW, &mode);
        std::filesystem::create_directories(QW::Path::Resolve("/dev"));
        std::filesystem::create_symlink(slave, QW::Path::Resolve("/dev/uio4"));
    }
    ~CUioTerminal()
    {
        ::close(m_Slave);
        ::close(m_Master);
    }

    bool IsReady() const { return m_Slave >= 0; }

    // The next 4-byte write of the handler, waiting at most 10 s; empty when none came.
    std::vector<uint8_t> NextWrite()
    {
        std::vector<uint8_t> bytes;
        while (bytes.size() < 4)
        {
            pollfd entry{m_Master, POLLIN, 0};
            if (::poll(&entry, 1, 10000) != 1)
                break;
            uint8_t byte = 0;
            if (::read(m_Master, &byte, 1) != 1)
                break;
            bytes.push_back(byte);
        }
        return bytes;
    }
    bool HasWrite()
    {
        pollfd entry{m_Master, POLLIN, 0};
        return ::poll(&entry, 1, 0) == 1;
    }
    bool RaiseInterrupt(uint32_t count) { return ::write(m_Master, &count, sizeof count) == sizeof count; }
    // Takes every unmask written so far, so the terminal never fills.
    void DrainWrites()
    {
        uint8_t bytes[256];
        while (HasWrite() && ::read(m_Master, bytes, sizeof bytes) > 0)
        {
        }
    }

private:
    int m_Master = -1;
    int m_Slave = -1;
};

}  // namespace TestSupport
