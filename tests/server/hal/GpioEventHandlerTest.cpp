// GpioEventHandler with edges injected through its poll-file seam: each watched value file is
// stood in for by a loopback TCP connection, on which an out-of-band byte raises POLLPRI as an
// edge raises it on a sysfs value file.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "../LogCapture.h"
#include "../../support/CommandRun.h"
#include "GpioEventHandler.h"
#include "GpioTestSupport.h"

namespace
{
using Gpio = GpioController;

using GpioTest::CEdgeLine;

// Hands the handler the watched end of the current line instead of opening the value file.
CEdgeLine* s_Line = nullptr;
// Follows an edge from AddEvent to the callback: AddEvent prepares the pin's files and gets a
// descriptor from the installed opener, the handler's thread polls it, and each edge delivers the
// level found in the value file. The socket carries only the edge and the file only the level, so
// a test writes the level first and raises the edge after. Calls arrive on the handler's thread
// and are collected under a mutex, where the test waits for them. The opener is a free function,
// so it shares the line and the opened path with the tests through file-wide variables.
std::string s_OpenedPath;
int OpenEdgeLine(const std::string& path)
{
    s_OpenedPath = path;
    return s_Line != nullptr ? s_Line->Watched() : -1;
}

struct Call_t
{
    unsigned pin;
    int level;
    std::string thread;
};

// Installs the opener while its members are built and puts the former one back in the destructor
// body, before the line is destroyed. Handlers are locals of the test bodies, so they are gone
// before any member that their callbacks or threads use.
class GpioEventHandlerTest : public ::testing::Test
{
protected:
    GpioEventHandlerTest() { s_Line = &m_Line; }
    ~GpioEventHandlerTest() override
    {
        GpioEventHandler::SetPollFileOpener(m_Previous);
        s_Line = nullptr;
    }

    GpioEventHandler::Callback_t Recorder()
    {
        // The callback captures the fixture, so it must not outlive it.
        return GpioEventHandler::Callback_t::FromCallable([this](unsigned pin, int level) {
            // Linux limits a thread name to 16 bytes with its terminator; "EventsProcess" needs
            // 14.
            char name[16] = {};
            ::pthread_getname_np(::pthread_self(), name, sizeof name);
            std::lock_guard<std::mutex> hold(m_Mutex);
            m_Calls.push_back({pin, level, name});
            m_Changed.notify_all();
        });
    }

    // Waits for the handler's thread to deliver the nth call (1-based), at most 10 s.
    bool WaitForCalls(size_t count)
    {
        std::unique_lock<std::mutex> hold(m_Mutex);
        // The count is the total since the test began, and it is checked before sleeping, so a
        // call that arrived earlier is not missed. A timeout returns false.
        return m_Changed.wait_for(hold, std::chrono::seconds(10), [&] { return m_Calls.size() >= count; });
    }
    std::vector<Call_t> Calls()
    {
        std::lock_guard<std::mutex> hold(m_Mutex);
        return m_Calls;
    }

    void SetLevel(const char* level) { m_Root.Write(GpioTest::CGpioRoot::Folder(369) + "/value", level); }

    GpioTest::CGpioRoot m_Root;
    CEdgeLine m_Line;
    // The setter returns the opener it replaces, so this one initialiser both installs the test's
    // opener and keeps the former one.
    GpioEventHandler::PollFileOpener_t m_Previous = GpioEventHandler::SetPollFileOpener(&OpenEdgeLine);
    LogCapture m_Log{"kvz.gpioeventhandler"};
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<Call_t> m_Calls;
    GpioController m_Gpio;
};

TEST_F(GpioEventHandlerTest, AnEdgeCallsTheCallbackWithThePinAndItsLevelOnTheEventsThread)
{
    // Seeded as an output, so the "in" below shows that AddEvent changed the direction.
    m_Root.Export(369, "out\n", "1\n");
    GpioEventHandler handler(m_Gpio);
    ASSERT_EQ(handler.AddEvent(35, Gpio::GPIO_PIN_TYPE_MIO, Gpio::GPIO_EDGE_BOTH, Recorder()), m_Line.Watched());
    EXPECT_EQ(s_OpenedPath, "/sys/class/gpio/gpio369/value");
    EXPECT_EQ(m_Root.File(369, "direction"), "in");
    EXPECT_EQ(m_Root.File(369, "edge"), "both");

    SetLevel("0\n");
    ASSERT_TRUE(m_Line.RaiseEdge());
    // The first call must arrive before the level changes again, or it could read the 1 meant for
    // the second edge.
    ASSERT_TRUE(WaitForCalls(1));
    SetLevel("1\n");
    ASSERT_TRUE(m_Line.RaiseEdge());
    ASSERT_TRUE(WaitForCalls(2));
    const std::vector<Call_t> calls = Calls();
    EXPECT_EQ(calls[0].pin, 35u);
    EXPECT_EQ(calls[0].level, 0);
    EXPECT_EQ(calls[0].thread, "EventsProcess");
    EXPECT_EQ(calls[1].level, 1);
}

// The thread id of the handler's thread, once it is blocked in poll.
pid_t EventsThreadInPoll()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end)
    {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        {
            if (TestSupport::ReadWhole(task.path() / "comm") != "EventsProcess\n")
                continue;
            // The file starts with the number of the call the thread is blocked in. For a running
            // thread it holds a word instead, which atol turns into 0, and that is no poll number.
            const long call = std::atol(TestSupport::ReadWhole(task.path() / "syscall").c_str());
#ifdef SYS_poll
            const bool polling = call == SYS_poll || call == SYS_ppoll;
#else
            // Some architectures, such as arm64, have no poll call, and the C library's poll uses
            // ppoll there.
            const bool polling = call == SYS_ppoll;
#endif
            if (polling)
                return static_cast<pid_t>(std::stol(task.path().filename().string()));
        }
        std::this_thread::yield();
    }
    return -1;
}

TEST_F(GpioEventHandlerTest, ASignalDuringTheWaitDoesNotEndTheThread)
{
    struct sigaction action{};
    // An empty handler is needed: the default action of SIGUSR1 ends the process, and an ignored
    // signal would not interrupt poll.
    action.sa_handler = [](int) {};
    struct sigaction previous{};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    m_Root.Export(369, "in\n", "1\n");
    {
        GpioEventHandler handler(m_Gpio);
        ASSERT_GE(handler.AddEvent(35, Gpio::GPIO_PIN_TYPE_MIO, Gpio::GPIO_EDGE_BOTH, Recorder()), 0);
        // A signal sent before the thread blocks in poll would not test the interrupted wait.
        const pid_t thread = EventsThreadInPoll();
        ASSERT_GT(thread, 0);
        // tgkill picks the thread; a signal to the whole process could be taken by another one.
        ASSERT_EQ(::syscall(SYS_tgkill, ::getpid(), thread, SIGUSR1), 0);
        SetLevel("0\n");
        ASSERT_TRUE(m_Line.RaiseEdge());
        EXPECT_TRUE(WaitForCalls(1));
    }
    ::sigaction(SIGUSR1, &previous, nullptr);
    for (const std::string& line : m_Log.Lines())
        EXPECT_EQ(line.find("Failed to poll"), std::string::npos) << line;
}

TEST_F(GpioEventHandlerTest, APinAboveTheLastLineIsNotWatched)
{
    GpioEventHandler handler(m_Gpio);
    EXPECT_EQ(handler.AddEvent(97, Gpio::GPIO_PIN_TYPE_EMIO, Gpio::GPIO_EDGE_BOTH, Recorder()), -1);
    EXPECT_EQ(m_Log.Lines(), (std::vector<std::string>{"ERROR CreateEvent(161) Failed to get gpio num",
                                                       "ERROR AddEvent(36) Failed to create pin num 97 event"}));
    // The path is not cleared between tests, so it may still name gpio369 from an earlier one.
    // Only 509, from 412 + 97, would show that this pin was opened.
    EXPECT_TRUE(s_OpenedPath.empty() || s_OpenedPath.find("509") == std::string::npos);
}

TEST(GpioEventHandlerFiles, AnUnexportedPinIsExportedAndItsValueFileOpened)
{
    GpioTest::CGpioRoot root;
    LogCapture log("kvz.gpioeventhandler");
    GpioController gpio;
    GpioEventHandler handler(gpio);
    // The pin's folder is missing: it is exported, and its value file cannot be opened.
    EXPECT_EQ(handler.AddEvent(35, Gpio::GPIO_PIN_TYPE_MIO, Gpio::GPIO_EDGE_FALLING, {}), -1);
    // The export happens although AddEvent fails afterwards, and the same handler accepts the pin
    // once its folder exists.
    EXPECT_EQ(root.Read("/sys/class/gpio/export"), "369");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "DEBUG CreateEvent(170) Export gpio 369 before set",
                               "ERROR CreateEvent(183) Failed to open gpio /sys/class/gpio/gpio369/value file",
                               "ERROR AddEvent(36) Failed to create pin num 35 event"}));
    // Once exported, the value file is opened from the board root and stays quiet until an edge.
    root.Export(369, "in\n", "1\n");
    EXPECT_GE(handler.AddEvent(35, Gpio::GPIO_PIN_TYPE_MIO, Gpio::GPIO_EDGE_FALLING, {}), 0);
    EXPECT_EQ(root.File(369, "edge"), "falling");
}
}  // namespace
