// InterruptHandler on a raw pseudo-terminal that the test holds in place of the UIO device: the
// handler writes its unmasks into the terminal, the test reads them from the master side and
// writes interrupt counts back.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <future>

#include "../LogCapture.h"
#include "InterruptHandler.h"
#include "Path.h"

namespace
{
// A raw pseudo-terminal linked at "/dev/uio4" under a private board root.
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
        std::filesystem::create_directories(m_Root("/dev"));
        std::filesystem::create_symlink(slave, m_Root("/dev/uio4"));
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

private:
    QW::Path::CScopedRoot m_Root;
    int m_Master = -1;
    int m_Slave = -1;
};

const std::vector<uint8_t> kUnmask = {0x01, 0x00, 0x00, 0x00};

TEST(InterruptHandlerTest, AnInterruptWakesTheWaitAndIsUnmaskedAgain)
{
    CUioTerminal uio;
    ASSERT_TRUE(uio.IsReady());
    InterruptHandler handler("/dev/uio4");
    EXPECT_EQ(uio.NextWrite(), kUnmask) << "Init enables the interrupt";

    auto wait = std::async(std::launch::async, [&] { return handler.WaitForInterrupt(-1); });
    ASSERT_TRUE(uio.RaiseInterrupt(1));
    EXPECT_TRUE(wait.get());
    EXPECT_EQ(uio.NextWrite(), kUnmask);
    EXPECT_FALSE(uio.HasWrite());
}

TEST(InterruptHandlerTest, AWaitWithoutInterruptTimesOut)
{
    CUioTerminal uio;
    ASSERT_TRUE(uio.IsReady());
    LogCapture log("kvz.interrupthandler");
    InterruptHandler handler("/dev/uio4");
    uio.NextWrite();
    EXPECT_FALSE(handler.WaitForInterrupt(100));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"WARN Time out! No data arrived within 100 ms"});
    EXPECT_FALSE(uio.HasWrite()) << "a time-out unmasks nothing";
}

TEST(InterruptHandlerTest, ASignalBeforeTheWaitWakesItOnce)
{
    CUioTerminal uio;
    ASSERT_TRUE(uio.IsReady());
    InterruptHandler handler("/dev/uio4");
    uio.NextWrite();
    handler.Signal();
    EXPECT_TRUE(handler.WaitForInterrupt(-1));
    EXPECT_FALSE(uio.HasWrite()) << "a cancel is no interrupt";
    EXPECT_FALSE(handler.WaitForInterrupt(0)) << "the count was consumed";

    auto wait = std::async(std::launch::async, [&] { return handler.WaitForInterrupt(-1); });
    handler.Signal();
    EXPECT_TRUE(wait.get());
}

TEST(InterruptHandlerTest, ADeviceThatCannotBeOpenedRefusesEveryWait)
{
    QW::Path::CScopedRoot root;
    LogCapture log("kvz.interrupthandler");
    InterruptHandler handler("/dev/uio4");
    EXPECT_FALSE(handler.WaitForInterrupt(-1));
    EXPECT_FALSE(handler.EnableInterrupt());
    handler.Signal();
    const std::string open = "ERROR Open /dev/uio4 failed, err " + std::to_string(ENOENT) + "(" + std::strerror(ENOENT) + ")";
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{open, "ERROR Invalid irq or event fd", "ERROR Invalid irq fd",
                                                     "ERROR Invalid event fd"}));
    EXPECT_EQ(handler.Uninit(), -1);
}
}  // namespace
