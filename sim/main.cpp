// korvalen-sim: makes a simulated board root for an encoder or a decoder unit.

#include <cstdio>
#include <string>
#include <vector>

#include "BoardProfile.h"
#include "CSimBoard.h"

namespace
{
constexpr int kUsageError = 2;

const char* const kUsage =
    "usage: korvalen-sim init --mode encoder|decoder DIR\n"
    "\n"
    "Makes DIR a simulated board root for an encoder or a decoder unit: the board description,\n"
    "model table, feature list, version file, unit information file, FPGA image link, saved unit\n"
    "mode, log configuration, network settings, GPIO tree, physical memory file and the stand-in\n"
    "programs that record their calls in DIR/var/log/sim-commands.log. DIR must be missing, empty,\n"
    "or a root that korvalen-sim made before (it is then made anew); any other folder is left\n"
    "untouched.\n";

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "korvalen-sim: %s\n%s", message.c_str(), kUsage);
    return kUsageError;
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
    if (args[0] != "init")
        return UsageError("unknown command \"" + args[0] + "\"");

    std::string mode;
    bool modeGiven = false;
    std::vector<std::string> folders;
    bool optionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i)
    {
        const std::string& arg = args[i];
        if (optionsEnded || arg.empty() || arg[0] != '-')
        {
            folders.push_back(arg);
        }
        else if (arg == "--")
        {
            optionsEnded = true;
        }
        else if (arg == "--mode" || arg.rfind("--mode=", 0) == 0)
        {
            if (modeGiven)
                return UsageError("--mode given twice");
            if (arg == "--mode")
            {
                if (i + 1 == args.size())
                    return UsageError("--mode needs a value: encoder or decoder");
                mode = args[++i];
            }
            else
            {
                mode = arg.substr(7);
            }
            modeGiven = true;
        }
        else if (arg == "--help" || arg == "-h")
        {
            std::fputs(kUsage, stdout);
            return 0;
        }
        else
        {
            return UsageError("unknown option \"" + arg + "\"");
        }
    }
    if (!modeGiven)
        return UsageError("--mode encoder|decoder is required");
    BoardProfile profile;
    if (!BoardProfile::ForMode(mode, profile))
        return UsageError("unknown mode \"" + mode + "\": encoder or decoder");
    if (folders.empty())
        return UsageError("no board root folder given");
    if (folders.size() > 1)
        return UsageError("one board root folder only, got \"" + folders[1] + "\" as well");

    CSimBoard board(folders[0]);
    if (!board.Make(profile))
    {
        std::fprintf(stderr, "korvalen-sim: %s\n", board.Error().c_str());
        return 1;
    }
    std::printf("korvalen-sim: made %s board root in %s\n", profile.named.c_str(), board.Root().c_str());
    return 0;
}
