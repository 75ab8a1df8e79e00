#include "Process.h"

#include "Path.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <log4cpp/Category.hh>

extern char** environ;

namespace QW::Process
{
namespace
{
std::mutex g_RunnerMutex;
Runner_t g_Runner;

log4cpp::Category& Log() { return log4cpp::Category::getInstance("qw.process"); }

std::string Joined(const std::vector<std::string>& argv)
{
    std::string text;
    for (const auto& arg : argv)
    {
        if (!text.empty())
            text += ' ';
        text += arg;
    }
    return text;
}

// The environment of a child: ours, except that under a simulated root PATH names only the root's
// program folders.
std::vector<std::string> ChildEnvironment()
{
    std::vector<std::string> env;
    const bool board = Path::IsBoardRoot();
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    {
        if (!board && std::strncmp(*entry, "PATH=", 5) == 0)
            continue;
        env.emplace_back(*entry);
    }
    if (!board)
    {
        std::string path = "PATH=";
        const char* folders[] = {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"};
        for (const char* folder : folders)
        {
            if (path.size() > 5)
                path += ':';
            path += Path::Resolve(folder);
        }
        env.push_back(path);
    }
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

int StatusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return kSignalBase + WTERMSIG(waitStatus);
    return kCannotStart;
}

bool Reap(pid_t pid, int& waitStatus, int flags)
{
    for (;;)
    {
        const pid_t done = ::waitpid(pid, &waitStatus, flags);
        if (done == pid)
            return true;
        if (done == 0)
            return false;
        if (errno != EINTR)
        {
            Log().error("waiting for process %d failed: %s", static_cast<int>(pid), std::strerror(errno));
            waitStatus = -1;
            return true;
        }
    }
}

// Waits for the child until the deadline or until stopFd is readable; false when it is still
// running then.
bool WaitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline, int stopFd, int& waitStatus)
{
    // The child runs in real time, so its time-out is measured on the real monotonic clock.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    for (;;)
    {
        if (Reap(pid, waitStatus, WNOHANG))
        {
            if (pidfd >= 0)
                ::close(pidfd);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            if (pidfd >= 0)
                ::close(pidfd);
            return false;
        }
        if (stopFd >= 0)
        {
            pollfd stop{stopFd, POLLIN, 0};
            if (::poll(&stop, 1, 0) > 0 && (stop.revents & POLLIN) != 0)
            {
                if (pidfd >= 0)
                    ::close(pidfd);
                return false;
            }
        }
        if (pidfd >= 0)
        {
            pollfd fds[2] = {{pidfd, POLLIN, 0}, {stopFd, POLLIN, 0}};
            ::poll(fds, stopFd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left.count() + 1, 60000)));
        }
        else
        {
            // Kernels without pidfd: look again in short steps.
            const long long step = std::min<long long>(left.count(), 10);
            timespec pause{0, static_cast<long>(step) * 1000000L};
            ::nanosleep(&pause, nullptr);
        }
    }
}
}  // namespace

int RunProgram(const std::vector<std::string>& argv, const Options& options)
{
    if (argv.empty() || argv.front().empty() || argv.front().front() != '/')
    {
        Log().error("refusing to start \"%s\": programs are started by absolute path",
                    argv.empty() ? "" : argv.front().c_str());
        return kCannotStart;
    }
    const std::string program = Path::Resolve(argv.front());
    if (program.empty())
        return kCannotStart;  // refused by the resolver, which logged why
    std::vector<std::string> args = argv;
    std::vector<std::string> env = ChildEnvironment();
    std::vector<char*> argp = Pointers(args);
    std::vector<char*> envp = Pointers(env);

    posix_spawnattr_t attr;
    if (::posix_spawnattr_init(&attr) != 0)
        return kCannotStart;
    // The server blocks its stop signals and ignores SIGPIPE; a program it starts must not inherit
    // either.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.timeoutMs > 0 || options.stopFd >= 0)
    {
        // Its own process group, so a time-out also ends what the program started.
        flags |= POSIX_SPAWN_SETPGROUP;
        ::posix_spawnattr_setpgroup(&attr, 0);
    }
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &all);
    ::posix_spawnattr_setflags(&attr, flags);

    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, program.c_str(), nullptr, &attr, argp.data(), envp.data());
    ::posix_spawnattr_destroy(&attr);
    if (error != 0)
    {
        Log().error("cannot start %s: %s", program.c_str(), std::strerror(error));
        return kCannotStart;
    }
    Log().debug("started %d: %s", static_cast<int>(pid), Joined(argv).c_str());

    int waitStatus = 0;
    if (options.timeoutMs == 0 && options.stopFd < 0)
    {
        Reap(pid, waitStatus, 0);
    }
    else
    {
        const auto deadline = options.timeoutMs == 0
                                  ? std::chrono::steady_clock::time_point::max()
                                  : std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
        if (!WaitUntil(pid, deadline, options.stopFd, waitStatus))
        {
            Log().warn("%s was stopped or did not end within %u ms; killing it", program.c_str(), options.timeoutMs);
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            Reap(pid, waitStatus, 0);
        }
    }
    if (waitStatus == -1)
        return kCannotStart;
    const int status = StatusOf(waitStatus);
    if (status != 0)
        Log().debug("%s ended with status %d", program.c_str(), status);
    return status;
}

int Run(const std::vector<std::string>& argv, const Options& options)
{
    Runner_t runner;
    {
        std::lock_guard<std::mutex> lock(g_RunnerMutex);
        runner = g_Runner;
    }
    if (runner)
        return runner(argv, options);
    return RunProgram(argv, options);
}

bool RunOk(const std::vector<std::string>& argv, const Options& options) { return Run(argv, options) == 0; }

int RunShellLine(const std::string& fixedLine, const Options& options)
{
    return Run({"/bin/sh", "-c", fixedLine}, options);
}

void SetRunner(Runner_t runner)
{
    std::lock_guard<std::mutex> lock(g_RunnerMutex);
    g_Runner = std::move(runner);
}

struct CRecordingRunner::State
{
    mutable std::mutex mutex;
    std::vector<std::vector<std::string>> calls;
    std::deque<int> script;
    int defaultStatus = 0;
};

CRecordingRunner::CRecordingRunner(int defaultStatus) : m_State(std::make_shared<State>())
{
    m_State->defaultStatus = defaultStatus;
    std::shared_ptr<State> state = m_State;
    Runner_t recorder = [state](const std::vector<std::string>& argv, const Options&) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->calls.push_back(argv);
        if (state->script.empty())
            return state->defaultStatus;
        const int status = state->script.front();
        state->script.pop_front();
        return status;
    };
    std::lock_guard<std::mutex> lock(g_RunnerMutex);
    m_Previous = std::move(g_Runner);
    g_Runner = std::move(recorder);
}

CRecordingRunner::~CRecordingRunner()
{
    std::lock_guard<std::mutex> lock(g_RunnerMutex);
    g_Runner = std::move(m_Previous);
}

void CRecordingRunner::Script(std::vector<int> statuses)
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    m_State->script.assign(statuses.begin(), statuses.end());
}

void CRecordingRunner::SetDefaultStatus(int status)
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    m_State->defaultStatus = status;
}

std::vector<std::vector<std::string>> CRecordingRunner::Calls() const
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->calls;
}

std::vector<std::string> CRecordingRunner::ShellLines() const
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    std::vector<std::string> lines;
    for (const auto& call : m_State->calls)
        if (call.size() == 3 && call[0] == "/bin/sh" && call[1] == "-c")
            lines.push_back(call[2]);
    return lines;
}

void CRecordingRunner::Clear()
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    m_State->calls.clear();
    m_State->script.clear();
}
}  // namespace QW::Process
