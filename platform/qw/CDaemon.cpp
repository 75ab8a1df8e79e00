#include "CDaemon.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <log4cpp/Category.hh>

#include "CFs.h"
#include "CStop.h"
#include "Path.h"

namespace QW
{
namespace
{
log4cpp::Category& Log()
{
    static log4cpp::Category& category = log4cpp::Category::getInstance("qw.daemon");
    return category;
}

sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}
}  // namespace

CDaemon::CDaemon(bool daemonize, const std::string& pidFile)
{
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    const sigset_t stop = StopSignals();
    const int rc = pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    if (rc != 0)
    {
        Log().error("cannot block the stop signals: %s", std::strerror(rc));
    }

    // Written in one step beside its place and renamed there, so a reader never sees a part of
    // it and a link planted at its name is replaced, not followed.
    if (daemonize && Detach() && !pidFile.empty() &&
        CFs::ReplaceFile(pidFile, std::to_string(getpid()) + "\n", 0644))
    {
        m_PidFile = pidFile;
    }
    // Started after the detach: a fork carries only the thread that makes it.
    m_Signals = std::thread([this] { TakeSignals(); });
}

CDaemon::~CDaemon()
{
    m_Ending = true;
    pthread_kill(m_Signals.native_handle(), SIGTERM);  // ends its wait; it has the signal blocked
    m_Signals.join();
    if (!m_PidFile.empty() && !CFs::DelFile(m_PidFile))
    {
        Log().warn("cannot remove pid file %s", Path::Resolve(m_PidFile).c_str());
    }
}

int CDaemon::Block()
{
    const int signal = CStop::Wait();
    Log().info("stop requested by signal %d", signal);
    return signal;
}

void CDaemon::TakeSignals()
{
    const sigset_t stop = StopSignals();
    while (!m_Ending)
    {
        int signal = 0;
        const int rc = sigwait(&stop, &signal);
        if (rc == 0 && !m_Ending)
        {
            CStop::Request(signal);
        }
        else if (rc != 0 && rc != EINTR)
        {
            Log().error("waiting for a stop signal failed: %s", std::strerror(rc));
            CStop::Request(SIGTERM);  // Block would wait for ever: stop rather than hang
            return;
        }
    }
}

bool CDaemon::Detach()
{
    const pid_t child = fork();
    if (child < 0)
    {
        Log().error("cannot detach from the terminal: fork: %s", std::strerror(errno));
        return false;
    }
    if (child > 0)
    {
        _exit(0);  // the starter returns to its shell; the child goes on as the service
    }
    if (setsid() < 0)
    {
        Log().warn("setsid: %s", std::strerror(errno));
    }
    umask(022);
    const std::string top = Path::Resolve("/");
    if (chdir(top.c_str()) != 0)
    {
        Log().warn("cannot change to %s: %s", top.c_str(), std::strerror(errno));
    }
    const std::string nullDevice = Path::Resolve("/dev/null");
    const int fd = open(nullDevice.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
    {
        Log().warn("cannot open %s: standard streams stay as they are", nullDevice.c_str());
        return true;
    }
    dup2(fd, STDIN_FILENO);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    if (fd > STDERR_FILENO)
    {
        close(fd);
    }
    return true;
}
}  // namespace QW
