/*
 * Checks how programs are started on a private board root and how their end is reported as one
 * status number: the exit status, kCannotStart, or kSignalBase plus the signal. The fixture writes
 * small shell scripts at board paths, and the tests run them directly or through a shell line.
 * Time limits and a stop descriptor are passed in Options and both end in SIGKILL. The last test
 * swaps the real runner for a recording one, so nothing is started while that is in place.
 */
#include "BoardTest.h"
#include "CWakeEvent.h"
#include "Process.h"

#include <chrono>
#include <filesystem>
#include <signal.h>
#include <sys/stat.h>
#include <thread>

namespace
{
namespace fs = std::filesystem;

// A private board with a shell and small scripts at board paths.
class ProcessTest : public BoardTest
{
protected:
    void SetUp() override
    {
        fs::create_directories(m_Root("/bin"));
        fs::create_directories(m_Root("/usr/sbin"));
        // Shell lines need this link: a later test removes it, and they can then no longer start.
        fs::create_symlink("/bin/sh", m_Root("/bin/sh"));
    }

    // The file must exist before its permissions can be set, and without the execute permission it
    // could not be started.
    void Script(const std::string& boardPath, const std::string& body)
    {
        const std::string path = m_Root(boardPath);
        Put(boardPath, "#!/bin/sh\n" + body + "\n");
        fs::permissions(path, fs::perms::owner_all);
    }
};

TEST_F(ProcessTest, ArgumentsArriveAsGivenAndNoShellReadsThem)
{
    // Writes one argument per line. The quoted "$@" keeps spaces and empty arguments whole, so the
    // script itself does not change what it was given.
    Script("/usr/sbin/record", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + m_Root("/args.txt"));
    const std::string pwned = m_Root("/pwned");
    // Any of the first three arguments would create the marker file if a shell interpreted it. The
    // others show that a space does not split an argument and that an empty one is not dropped.
    const std::vector<std::string> argv = {"/usr/sbin/record", "a; touch " + pwned, "$(touch " + pwned + ")",
                                           "`touch " + pwned + "`", "x y", "--", ""};
    ASSERT_EQ(QW::Process::Run(argv), 0);
    // Starts at index 1 because the script does not see the program's own path among its
    // arguments.
    std::string expected;
    for (size_t i = 1; i < argv.size(); ++i)
        expected += argv[i] + "\n";
    EXPECT_EQ(Get("/args.txt"), expected);
    EXPECT_FALSE(fs::exists(pwned));
}

TEST_F(ProcessTest, ExitStatusAndFailuresReachTheCaller)
{
    Script("/usr/sbin/ok", "exit 0");
    Script("/usr/sbin/three", "exit 3");
    Put("/usr/sbin/plain", "not a program\n");

    EXPECT_EQ(QW::Process::Run({"/usr/sbin/ok"}), 0);
    EXPECT_TRUE(QW::Process::RunOk({"/usr/sbin/ok"}));
    EXPECT_EQ(QW::Process::Run({"/usr/sbin/three"}), 3);
    EXPECT_FALSE(QW::Process::RunOk({"/usr/sbin/three"}));

    // In order: no program at all, an empty name, a missing file, a file without execute
    // permission, and two names that are not absolute paths. Run does not search for a bare name,
    // even though /bin/sh exists on this board.
    const std::vector<std::vector<std::string>> unstartable = {
        {}, {""}, {"/usr/sbin/missing"}, {"/usr/sbin/plain"}, {"sh", "-c", "exit 0"}, {"usr/sbin/ok"}};
    for (const auto& argv : unstartable)
    {
        EXPECT_EQ(QW::Process::Run(argv), QW::Process::kCannotStart) << (argv.empty() ? "(empty)" : argv[0]);
        EXPECT_FALSE(QW::Process::RunOk(argv));
    }
}

TEST_F(ProcessTest, ProgramsStartUnderTheRootOnly)
{
    // /bin/true exists on the development machine but not on this board.
    EXPECT_EQ(QW::Process::Run({"/bin/true"}), QW::Process::kCannotStart);
    // Names without a path are looked up in the board's folders only.
    EXPECT_EQ(QW::Process::RunShellLine("hostname 2>/dev/null"), 127);
    Script("/usr/sbin/tool", "exit 5");
    EXPECT_EQ(QW::Process::RunShellLine("tool"), 5);
    // The tool's status 5 counts as failure, which skips "exit 0" and leads to "exit 9".
    EXPECT_EQ(QW::Process::RunShellLine("tool && exit 0 || exit 9"), 9);
}

TEST_F(ProcessTest, ShellLineNeedsTheBoardsShell)
{
    fs::remove(m_Root("/bin/sh"));
    EXPECT_EQ(QW::Process::RunShellLine("exit 0"), QW::Process::kCannotStart);
}

TEST_F(ProcessTest, SignalDeathIsMarkedAndTheChildGetsAnOpenSignalMask)
{
    // The server blocks its stop signals; the programs it starts must not inherit that.
    sigset_t term;
    sigset_t old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    // If the child inherited this mask, its TERM signal would stay pending, the script would go on
    // to "exit 0" and the status would be 0.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &old), 0);
    Script("/usr/sbin/die", "kill -TERM $$\nexit 0");
    const int status = QW::Process::Run({"/usr/sbin/die"});
    // Restored before the checks, so the block does not carry over into later tests on this
    // thread.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);

    EXPECT_EQ(status, QW::Process::kSignalBase + SIGTERM);
    EXPECT_TRUE(QW::Process::DiedBySignal(status));
    EXPECT_EQ(QW::Process::SignalOf(status), SIGTERM);
    // 255 is the highest status a program can exit with, and it must not be mistaken for a signal.
    EXPECT_FALSE(QW::Process::DiedBySignal(255));
}

TEST_F(ProcessTest, TimeOutKillsTheProgram)
{
    // Commands are looked up in the board's folders, so the script finds sleep only through this
    // link.
    fs::create_symlink("/bin/sleep", m_Root("/bin/sleep"));
    Script("/usr/sbin/hang", "sleep 30");
    QW::Process::Options options;
    options.timeoutMs = 100;
    const auto start = std::chrono::steady_clock::now();
    const int status = QW::Process::Run({"/usr/sbin/hang"}, options);
    EXPECT_EQ(status, QW::Process::kSignalBase + SIGKILL);
    // Well below the 30 s the script would sleep, so passing means the run was cut short and not
    // waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

    Script("/usr/sbin/quick", "exit 4");
    // The same limit leaves a program alone that ends in time, and its own status comes through.
    EXPECT_EQ(QW::Process::Run({"/usr/sbin/quick"}, options), 4);
}

TEST_F(ProcessTest, AStopDescriptorEndsTheProgramAndWhatItStarted)
{
    fs::create_symlink("/bin/sleep", m_Root("/bin/sleep"));
    Script("/usr/sbin/hang", "sleep 30 & wait");
    QW::CWakeEvent stop;
    ASSERT_TRUE(stop.IsValid());
    QW::Process::Options options;
    options.stopFd = stop.Fd();
    Script("/usr/sbin/quick", "exit 3");
    // Runs before the signal is given: a stop descriptor that is merely present must not end the
    // program.
    EXPECT_EQ(QW::Process::Run({"/usr/sbin/quick"}, options), 3);
    // The signal may come before the program starts or while it runs; both orders must give the
    // same status.
    std::thread stopper([&] { stop.Signal(); });
    EXPECT_EQ(QW::Process::Run({"/usr/sbin/hang"}, options), QW::Process::kSignalBase + SIGKILL);
    stopper.join();
    // Once signalled, a start is ended at once.
    EXPECT_EQ(QW::Process::Run({"/usr/sbin/hang"}, options), QW::Process::kSignalBase + SIGKILL);
}

TEST(ProcessRecordingTest, RecordsEveryCallAndAnswersFromItsScript)
{
    QW::Path::CScopedRoot root;
    {
        QW::Process::CRecordingRunner recorder(7);
        // The scripted answers are used up in order: 0 for the first call, 1 for the second. From
        // the third call on the default applies, 7 until it is changed.
        recorder.Script({0, 1});
        EXPECT_EQ(QW::Process::Run({"/sbin/reboot"}), 0);
        EXPECT_FALSE(QW::Process::RunOk({"/usr/bin/wget", "--", "http://h/a b"}));
        EXPECT_EQ(QW::Process::RunShellLine("sync"), 7);
        recorder.SetDefaultStatus(QW::Process::kCannotStart);
        EXPECT_EQ(QW::Process::RunShellLine("mount /dev/x /media/bootconf"), QW::Process::kCannotStart);

        // A shell line is recorded as the command that would run it, /bin/sh with -c, while
        // ShellLines gives back just the line.
        const std::vector<std::vector<std::string>> calls = {
            {"/sbin/reboot"},
            {"/usr/bin/wget", "--", "http://h/a b"},
            {"/bin/sh", "-c", "sync"},
            {"/bin/sh", "-c", "mount /dev/x /media/bootconf"}};
        EXPECT_EQ(recorder.Calls(), calls);
        EXPECT_EQ(recorder.ShellLines(), (std::vector<std::string>{"sync", "mount /dev/x /media/bootconf"}));
        recorder.Clear();
        EXPECT_TRUE(recorder.Calls().empty());
    }
    // The real runner is back: nothing exists under this empty root.
    EXPECT_EQ(QW::Process::Run({"/sbin/reboot"}), QW::Process::kCannotStart);
}
}  // namespace
