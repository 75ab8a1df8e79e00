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
#include "../../support/UioTerminal.h"
#include "InterruptHandler.h"
#include "Path.h"

namespace
{
using TestSupport::CUioTerminal;

// The 32-bit value 1 in little-endian byte order, which the UIO interface takes as "enable the
// interrupt"; the comparison therefore assumes a little-endian host.
const std::vector<uint8_t> kUnmask = {0x01, 0x00, 0x00, 0x00};

TEST(InterruptHandlerTest, AnInterruptWakesTheWaitAndIsUnmaskedAgain)
{
    QW::Path::CScopedRoot root;
    CUioTerminal uio;
    ASSERT_TRUE(uio.IsReady());
    InterruptHandler handler("/dev/uio4");
    EXPECT_EQ(uio.NextWrite(), kUnmask) << "Init enables the interrupt";

    // With -1 the wait has no time limit, so it runs on a thread of its own while this one raises
    // the interrupt. Either may come first. A lost wake-up would show as a hang in wait.get(), not
    // as a failed check.
    auto wait = std::async(std::launch::async, [&] { return handler.WaitForInterrupt(-1); });
    ASSERT_TRUE(uio.RaiseInterrupt(1));
    EXPECT_TRUE(wait.get());
    EXPECT_EQ(uio.NextWrite(), kUnmask);
    EXPECT_FALSE(uio.HasWrite());
}

TEST(InterruptHandlerTest, AWaitWithoutInterruptTimesOut)
{
    QW::Path::CScopedRoot root;
    CUioTerminal uio;
    ASSERT_TRUE(uio.IsReady());
    LogCapture log("kvz.interrupthandler");
    InterruptHandler handler("/dev/uio4");
    // Takes the unmask written at construction off the terminal; left there, it would make the
    // HasWrite check below fail.
    uio.NextWrite();
    EXPECT_FALSE(handler.WaitForInterrupt(100));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"WARN Time out! No data arrived within 100 ms"});
    EXPECT_FALSE(uio.HasWrite()) << "a time-out unmasks nothing";
}

TEST(InterruptHandlerTest, ASignalBeforeTheWaitWakesItOnce)
{
    QW::Path::CScopedRoot root;
    CUioTerminal uio;
    ASSERT_TRUE(uio.IsReady());
    InterruptHandler handler("/dev/uio4");
    uio.NextWrite();
    handler.Signal();
    EXPECT_TRUE(handler.WaitForInterrupt(-1));
    EXPECT_FALSE(uio.HasWrite()) << "a cancel is no interrupt";
    EXPECT_FALSE(handler.WaitForInterrupt(0)) << "the count was consumed";

    // Here the signal may come before the wait or during it, and either order has to end the wait.
    auto wait = std::async(std::launch::async, [&] { return handler.WaitForInterrupt(-1); });
    handler.Signal();
    EXPECT_TRUE(wait.get());
}

TEST(InterruptHandlerTest, ADeviceThatCannotBeOpenedRefusesEveryWait)
{
    QW::Path::CScopedRoot root;
    LogCapture log("kvz.interrupthandler");
    InterruptHandler handler("/dev/uio4");
    // No terminal stands behind /dev/uio4 in this test, so the open fails with ENOENT and even an
    // unlimited wait has to return at once. Each refused call adds its own log line, compared
    // below in call order.
    EXPECT_FALSE(handler.WaitForInterrupt(-1));
    EXPECT_FALSE(handler.EnableInterrupt());
    handler.Signal();
    const std::string open = "ERROR Open /dev/uio4 failed, err " + std::to_string(ENOENT) + "(" + std::strerror(ENOENT) + ")";
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{open, "ERROR Invalid irq or event fd", "ERROR Invalid irq fd",
                                                     "ERROR Invalid event fd"}));
    EXPECT_EQ(handler.Uninit(), -1);
}
}  // namespace
