// korvalen-dante-fake: the Dante module's side of the shared memory on a simulated board.

#include "FakeDanteModule.h"

#include "Path.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
const char* const kUsage =
    "usage: korvalen-dante-fake [options]\n"
    "  --root DIR        the board root whose segment names to use (default /)\n"
    "  --name NAME       the main segment's name (default DanteEP)\n"
    "  --rx N, --tx N    receive and transmit channels (default 2 each)\n"
    "  --rate HZ         sample rate (default 48000)\n"
    "  --period N        samples per period (default 16)\n"
    "  --ring N          samples per channel ring (default 4096)\n"
    "  --split           transmit and receive areas in the \"Tx\" and \"Rx\" segments\n"
    "  --no-semaphore    no timing semaphore: the client polls\n"
    "  --odd-reset       start with an odd reset_count (a layout being written) and keep it\n"
    "  --dead            start with alive 0\n"
    "  --silent          fill the receive rings with silence instead of the tone\n"
    "  --pid-file PATH   write the process id there; the module ends when the file stops\n"
    "                    naming it (removed, or the board root gone)\n"
    "Runs until SIGTERM or SIGINT, completing periods in real time, one batch a millisecond.\n";

// Shared by the signal handler and the main loop, which tests it before each tick.
std::atomic<bool> g_Stop{false};

void OnSignal(int)
{
    g_Stop.store(true);
}

// Leaves value untouched on failure, so an option's default is never half overwritten.
bool ParseNumber(const std::string& text, uint32_t& value)
{
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text.c_str(), &end, 10);
    // strtoul stops at the first character it cannot use, so "16k" leaves end on the k and is
    // refused. Empty text would otherwise pass as 0. The largest number taken is 4294967295.
    if (text.empty() || *end != '\0' || parsed > 0xffffffffUL)
        return false;
    value = uint32_t(parsed);
    return true;
}

bool PidFileNamesUs(const std::string& path)
{
    std::ifstream in(path);
    long pid = 0;
    // A missing, empty or non-numeric file fails the extraction and counts as not naming this
    // process.
    return static_cast<bool>(in >> pid) && pid == long(getpid());
}

// Returns the exit status, so that main can print and leave in one statement.
int Usage(const std::string& message)
{
    std::fprintf(stderr, "korvalen-dante-fake: %s\n%s", message.c_str(), kUsage);
    return 2;
}
}  // namespace

int main(int argc, char** argv)
{
    FakeDanteModule::Config_t config;
    std::string root = "/";
    std::string pidFile;
    bool tone = true;
    bool keepOdd = false;
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        // The numeric options differ only in the field they fill, so they share one parsing path;
        // null means the word is some other option.
        uint32_t* number = arg == "--rx"       ? &config.rxChannels
                           : arg == "--tx"     ? &config.txChannels
                           : arg == "--rate"   ? &config.sampleRate
                           : arg == "--period" ? &config.samplesPerPeriod
                           : arg == "--ring"   ? &config.samplesPerChannel
                                               : nullptr;
        if (number != nullptr)
        {
            // hasValue is tested first, so ++i cannot step past the last word.
            if (!hasValue || !ParseNumber(args[++i], *number))
                return Usage(arg + " needs a decimal number");
        }
        else if (arg == "--root" || arg == "--name" || arg == "--pid-file")
        {
            if (!hasValue)
                return Usage(arg + " needs a value");
            std::string& text = arg == "--root" ? root : arg == "--name" ? config.name : pidFile;
            text = args[++i];
        }
        else if (arg == "--split")
            config.separateSegments = true;
        else if (arg == "--no-semaphore")
            config.semaphore = false;
        else if (arg == "--odd-reset")
            keepOdd = true, config.resetCount = 1;
        else if (arg == "--dead")
            config.alive = 0;
        else if (arg == "--silent")
            tone = false;
        else if (arg == "--help" || arg == "-h")
            return std::fputs(kUsage, stdout), 0;
        else
            return Usage("unknown option \"" + arg + "\"");
    }
    // Both are divisors: the period in the loop below, the rate in the tone's phase. A ring or
    // channel count of 0 is let through.
    if (config.samplesPerPeriod == 0 || config.sampleRate == 0)
        return Usage("--rate and --period must not be 0");
    // Must come before Create, because the segment names depend on the board root.
    QW::Path::SetRoot(root);

    struct sigaction action = {};
    // The handlers are in place before the segments exist, so a signal during Create still leads
    // to the clean-up after the loop.
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    FakeDanteModule module(config);
    if (!module.Create())
    {
        std::fprintf(stderr, "korvalen-dante-fake: %s\n", module.Error().c_str());
        return 1;
    }
    // Written only after Create, so whoever finds the id here can already open the segments. If
    // writing fails, the module's destructor removes them again.
    if (!pidFile.empty())
    {
        std::ofstream out(pidFile, std::ios::trunc);
        out << getpid() << "\n";
        if (!out.flush())
        {
            std::fprintf(stderr, "korvalen-dante-fake: cannot write %s\n", pidFile.c_str());
            return 1;
        }
    }
    std::printf("korvalen-dante-fake: serving %s\n", config.name.c_str());
    // Output to a pipe is buffered, and a parent waiting for this line would not see it without
    // the flush.
    std::fflush(stdout);

    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    uint64_t done = 0;  // periods completed since the start
    for (unsigned tick = 1; !g_Stop.load(); ++tick)
    {
        // Each deadline is counted from start and not from the last wake-up, so a late wake-up
        // does not delay those after it. Tick 1500 is start plus 1 s and 500000000 ns; the carry
        // keeps tv_nsec below one second, as the call requires.
        timespec next = start;
        next.tv_sec += tick / 1000;
        next.tv_nsec += long(tick % 1000) * 1000000L;
        if (next.tv_nsec >= 1000000000L)
            next.tv_sec += 1, next.tv_nsec -= 1000000000L;
        // A signal ends the sleep early. The result is ignored: the tick is finished and the loop
        // condition then stops the run.
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        // Taken from the whole elapsed time, so fractions are not lost. At 48000 Hz and 16 samples
        // that is 3 periods a tick; at 44100 Hz tick 1 gives 44 / 16 = 2 and tick 10 gives 441 /
        // 16 = 27.
        const uint64_t due = uint64_t(tick) * config.sampleRate / 1000 / config.samplesPerPeriod;
        // At low rates a tick may complete nothing: 8000 Hz gives 8 / 16 = 0 at tick 1 and 1 at
        // tick 2. With --odd-reset the counter stays still throughout.
        if (due > done && !keepOdd)
            module.Advance(uint32_t(due - done), tone);
        done = due;
        // Looked at once in 1000 ticks, about every second, to spare the file system.
        if (!pidFile.empty() && tick % 1000 == 0 && !PidFileNamesUs(pidFile))
            break;
    }
    module.Destroy();
    return 0;
}
