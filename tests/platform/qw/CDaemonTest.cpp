#include "CDaemon.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "CStop.h"
#include "Path.h"

namespace
{
// Reads until the writer closes its end; what was written.
std::string ReadAll(int fd)
{
    std::string text;
    char buffer[64];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0)
    {
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

TEST(CDaemonTest, BlockReturnsOnSigtermAndSigpipeIsIgnored)
{
    struct Case
    {
        int stopSignal;
        bool pausing;  // a pause of the start (ten minutes) waits on the stop first
    };
    for (const Case c : {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGTERM, true}})
    {
        SCOPED_TRACE(std::to_string(c.stopSignal) + (c.pausing ? " pausing" : ""));
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            close(ready[0]);
            QW::CDaemon daemon(false, "");
            struct sigaction pipeAction{};
            sigaction(SIGPIPE, nullptr, &pipeAction);
            const bool pipeIgnored = pipeAction.sa_handler == SIG_IGN;
            if (write(ready[1], "r", 1) != 1)
            {
                _exit(3);
            }
            // Only the stop can end the pause within the test's time; Block then returns at once.
            const bool paused = !c.pausing || QW::CStop::WaitMs(600000);
            const int got = daemon.Block();
            _exit(got == c.stopSignal && pipeIgnored && paused && QW::CStop::IsRequested() ? 0 : 1);
        }
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);  // the signals are blocked from here on
        close(ready[0]);
        ASSERT_EQ(kill(child, c.stopSignal), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST(CDaemonTest, DaemonWritesItsPidFileUnderTheRootAndRemovesItWhenDone)
{
    QW::Path::CScopedRoot root;
    const std::string pidPath = root("/korvalen.pid");
    // A link planted at the pid file's name is replaced, never written through.
    std::ofstream(root("/victim")) << "keep\n";
    ASSERT_EQ(symlink(root("/victim").c_str(), pidPath.c_str()), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        close(report[0]);
        {
            QW::CDaemon daemon(true, "/korvalen.pid");  // the starter (this child) exits in here
            const std::string pid = std::to_string(getpid()) + "\n";
            if (write(report[1], pid.data(), pid.size()) != static_cast<ssize_t>(pid.size()))
            {
                _exit(3);
            }
            daemon.Block();
        }
        _exit(0);  // the write end closes here, after the pid file is gone
    }
    close(report[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::string line;
    char c;
    while (read(report[0], &c, 1) == 1 && c != '\n')
    {
        line += c;
    }
    ASSERT_FALSE(line.empty());
    const pid_t daemonPid = static_cast<pid_t>(std::stol(line));
    EXPECT_NE(daemonPid, child);
    std::ifstream pidFile(pidPath);
    std::string written;
    std::getline(pidFile, written);
    EXPECT_EQ(written, line);
    std::ifstream victim(root("/victim"));
    std::string kept;
    std::getline(victim, kept);
    EXPECT_EQ(kept, "keep");

    ASSERT_EQ(kill(daemonPid, SIGTERM), 0);
    ReadAll(report[0]);  // until the daemon has ended
    close(report[0]);
    EXPECT_NE(access(pidPath.c_str(), F_OK), 0);
}
}  // namespace
