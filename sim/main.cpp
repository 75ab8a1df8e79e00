// korvalen-sim: makes a simulated board root for an encoder or a decoder unit.

#include <cstdio>
#include <string>
#include <vector>

#include "BoardProfile.h"
#include "CSimBoard.h"
#include "SimDevices.h"
#include "SimRegister.h"

namespace
{
// For a wrong command line; a command that was understood but failed exits with 1.
constexpr int kUsageError = 2;

const char* const kUsage =
    "usage: korvalen-sim init --mode encoder|decoder [--dante] DIR\n"
    "       korvalen-sim devices DIR\n"
    "       korvalen-sim reg DIR OFFSET [VALUE]\n"
    "\n"
    "Makes DIR a simulated board root for an encoder or a decoder unit: the board description,\n"
    "model table, feature list, version file, unit information file, FPGA image link, saved unit\n"
    "mode, log configuration, network settings, GPIO tree, physical memory file and the stand-in\n"
    "programs that record their calls in DIR/var/log/sim-commands.log. DIR must be missing, empty,\n"
    "or a root that korvalen-sim made before (it is then made anew); any other folder is left\n"
    "untouched. With --dante the board carries the Dante module (feature 3): the Dante init script\n"
    "then starts and stops a fake Dante module that serves the server's Dante bridge.\n"
    "\n"
    "devices keeps the board's devices up while a server runs on DIR, a root that init made:\n"
    "DIR/dev/uio4, the UIO interrupt device, on a pseudo-terminal; each byte written into the FIFO\n"
    "DIR/run/korvalen-sim/uio4-interrupt raises one interrupt. It reports every event on standard\n"
    "output and stops on Ctrl-C or SIGTERM, taking its devices with it. It records in DIR/.korvalen-sim\n"
    "that the board has started (the line started=yes).\n"
    "\n"
    "reg reads (and prints as 0x%08x) or writes the word at OFFSET of the FPGA register window of\n"
    "DIR, a root that init made; a server running on DIR sees a written word at once. OFFSET is a\n"
    "multiple of 4 below 0x20000000, OFFSET and VALUE in decimal or with 0x in hex.\n";

// Prints the reason and the full usage to standard error and returns the status, so callers report
// and leave in one statement.
int UsageError(const std::string& message)
{
    std::fprintf(stderr, "korvalen-sim: %s\n%s", message.c_str(), kUsage);
    return kUsageError;
}

// The words after the command: the board root folder and, for init, the mode.
struct Args_t
{
    // Kept as typed; Init finds out whether it names a known mode.
    std::string mode;
    // Separate from mode because "--mode=" gives an empty value and still counts as given.
    bool modeGiven = false;
    bool dante = false;
    std::string folder;
};

// Parses the words after the command; -1 when they are good, else the status to exit with.
int ParseArgs(const std::vector<std::string>& args, bool takesMode, Args_t& out)
{
    std::vector<std::string> folders;
    // Set by "--", after which a folder whose name begins with a dash can be given.
    bool optionsEnded = false;
    // args[0] is the command word itself.
    for (size_t i = 1; i < args.size(); ++i)
    {
        const std::string& arg = args[i];
        // An empty word counts as a folder, so it is not silently skipped and can trigger the
        // check for more than one.
        if (optionsEnded || arg.empty() || arg[0] != '-')
        {
            folders.push_back(arg);
        }
        else if (arg == "--")
        {
            optionsEnded = true;
        }
        else if (takesMode && (arg == "--mode" || arg.rfind("--mode=", 0) == 0))
        {
            // Only init gets here; for devices takesMode is false and the same word ends up as an
            // unknown option.
            if (out.modeGiven)
                return UsageError("--mode given twice");
            if (arg == "--mode")
            {
                if (i + 1 == args.size())
                    return UsageError("--mode needs a value: encoder or decoder");
                // The next word is taken whatever it looks like: "--mode --dante" makes "--dante"
                // the mode and does not switch the module on.
                out.mode = args[++i];
            }
            else
            {
                // 7 is the length of "--mode=", so "--mode=encoder" leaves "encoder".
                out.mode = arg.substr(7);
            }
            out.modeGiven = true;
        }
        else if (takesMode && arg == "--dante")
        {
            out.dante = true;
        }
        else if (arg == "--help" || arg == "-h")
        {
            // Words are handled in order: an error before --help wins, and words after it are not
            // looked at.
            std::fputs(kUsage, stdout);
            return 0;
        }
        else
        {
            return UsageError("unknown option \"" + arg + "\"");
        }
    }
    // These checks wait until all words are read, because options and the folder may come in any
    // order.
    if (takesMode && !out.modeGiven)
        return UsageError("--mode encoder|decoder is required");
    if (folders.empty())
        return UsageError("no board root folder given");
    if (folders.size() > 1)
        return UsageError("one board root folder only, got \"" + folders[1] + "\" as well");
    out.folder = folders[0];
    // Cannot be mistaken for an exit status: the other returns give 0 or 2, and main leaves on
    // anything from 0 up.
    return -1;
}

int Init(const Args_t& args)
{
    BoardProfile profile;
    // ForMode both checks the mode and fills the profile, so nothing is created in the folder for
    // an unknown mode.
    if (!BoardProfile::ForMode(args.mode, profile))
        return UsageError("unknown mode \"" + args.mode + "\": encoder or decoder");
    // Set after ForMode, so that filling the profile cannot undo the choice.
    profile.dante = args.dante;
    CSimBoard board(args.folder);
    if (!board.Make(profile))
    {
        std::fprintf(stderr, "korvalen-sim: %s\n", board.Error().c_str());
        return 1;
    }
    std::printf("korvalen-sim: made %s board root in %s\n", profile.named.c_str(), board.Root().c_str());
    return 0;
}

// reg DIR OFFSET [VALUE]
int Register(const std::vector<std::string>& args)
{
    // The count includes the word reg: three words read a register, four write one. This command
    // bypasses ParseArgs, so it knows no options and no "--".
    if (args.size() < 3 || args.size() > 4)
        return UsageError("reg needs DIR OFFSET and at most one VALUE");
    uint32_t offset = 0;
    if (!SimRegister::ParseOffset(args[2], offset))
        return UsageError("\"" + args[2] + "\" is no word offset of the register window");
    uint32_t value = 0;
    // Both numbers are parsed before the window is touched, so a bad VALUE changes nothing.
    if (args.size() == 4 && !SimRegister::ParseValue(args[3], value))
        return UsageError("\"" + args[3] + "\" is no 32-bit value");
    std::string error;
    const bool done = args.size() == 4 ? SimRegister::Write(args[1], offset, value, error)
                                       : SimRegister::Read(args[1], offset, value, error);
    if (!done)
    {
        std::fprintf(stderr, "korvalen-sim: %s\n", error.c_str());
        return 1;
    }
    // Only a read prints; a successful write is silent, which keeps the output of reg usable in
    // scripts.
    if (args.size() == 3)
        std::printf("0x%08x\n", value);
    return 0;
}

int Devices(const Args_t& args)
{
    CSimDevices devices(args.folder);
    // Run is reached only if Start succeeded, and a failure of either is reported through the same
    // Error().
    if (!devices.Start() || !devices.Run())
    {
        std::fprintf(stderr, "korvalen-sim: %s\n", devices.Error().c_str());
        return 1;
    }
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return UsageError("no command given");
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help")
    {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Handled before ParseArgs, which accepts a single folder and would reject OFFSET and VALUE as
    // extra ones.
    if (args[0] == "reg")
        return Register(args);
    if (args[0] != "init" && args[0] != "devices")
        return UsageError("unknown command \"" + args[0] + "\"");
    const bool init = args[0] == "init";
    Args_t parsed;
    const int status = ParseArgs(args, init, parsed);
    // 0 after --help or 2 after an error; only -1 lets the command run.
    if (status >= 0)
        return status;
    return init ? Init(parsed) : Devices(parsed);
}
