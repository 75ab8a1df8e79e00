#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QW::Process
{
// Outside programs are started by absolute path under the root (QW::Path), with an argument vector
// and without a shell, so no character of an argument can change what runs.

// Status of a program that could not be started (missing, not executable, relative path, empty
// argument vector).
constexpr int kCannotStart = -1;
// A program ended by a signal reports kSignalBase + the signal number; exit statuses are 0..255,
// so the two never meet.
constexpr int kSignalBase = 256;

inline bool DiedBySignal(int status) { return status > kSignalBase; }
inline int SignalOf(int status) { return DiedBySignal(status) ? status - kSignalBase : 0; }

struct Options
{
    // 0: wait as long as the program runs. Otherwise the program (and whatever it started in its
    // process group) is killed with SIGKILL when it has not ended after this many milliseconds of
    // real time, and the status is the SIGKILL marker.
    uint32_t timeoutMs = 0;
    // A descriptor (an eventfd, a pipe's read end) that another thread makes readable to end the
    // program early: it is then killed like one that ran out of time. -1: none.
    int stopFd = -1;
};

// Starts argv[0] (an absolute board path, resolved under the root) with argv as its argument
// vector, waits for it and returns its exit status, kSignalBase + signal when a signal ended it,
// or kCannotStart. The child gets an empty signal mask and default signal handling; under a root
// other than "/" its PATH lists only the root's program folders, so nothing it starts by name can
// reach the development machine's own programs.
int Run(const std::vector<std::string>& argv, const Options& options = {});

// Run and report whether the program started and exited with status 0.
bool RunOk(const std::vector<std::string>& argv, const Options& options = {});

// Runs one of the system's FIXED command lines through "/bin/sh -c" (resolved under the root, like
// every program). Only for texts written into the code: a text that carries anything from outside
// (a file name, an address, a client's value) goes to Run as separate arguments instead. Absolute
// paths inside the line are the caller's to resolve (QW::Path::Resolve); programs named without a
// path are found through the PATH described at Run. Returns what Run returns for the shell.
int RunShellLine(const std::string& fixedLine, const Options& options = {});

// The function that starts programs. Tests install a stand-in; an empty function puts the real
// runner back. The stand-in sees the argument vector before resolution.
using Runner_t = std::function<int(const std::vector<std::string>& argv, const Options& options)>;
void SetRunner(Runner_t runner);

// The real runner, bypassing any installed stand-in.
int RunProgram(const std::vector<std::string>& argv, const Options& options);

// A recording stand-in for tests: while it lives, every Run/RunShellLine is recorded instead of
// started, and answers with the next scripted status (or the default status when the script is
// used up). Restores the previous runner on destruction. Thread safe.
class CRecordingRunner
{
public:
    explicit CRecordingRunner(int defaultStatus = 0);
    ~CRecordingRunner();
    CRecordingRunner(const CRecordingRunner&) = delete;
    CRecordingRunner& operator=(const CRecordingRunner&) = delete;

    // Statuses answered to the next calls, in order.
    void Script(std::vector<int> statuses);
    void SetDefaultStatus(int status);

    // Every argument vector seen so far, oldest first (shell lines as {"/bin/sh", "-c", line}).
    std::vector<std::vector<std::string>> Calls() const;
    // The shell lines seen so far, oldest first.
    std::vector<std::string> ShellLines() const;
    void Clear();

private:
    struct State;
    std::shared_ptr<State> m_State;
    Runner_t m_Previous;
};
}  // namespace QW::Process
