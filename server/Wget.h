#pragma once

#include <string>
#include <vector>

#include <log4cpp/Category.hh>

// One download with the board's wget, as the components that fetch files from remote servers run
// it: by absolute path under the board root, with an argument vector and no shell, the URL after
// "--" so that it is never read as an option. The user name and password of the URL go to wget in
// a private settings file (mode 0600 in a folder of its own, removed afterwards), never on its
// command line, so no process listing shows them.
namespace Wget
{
constexpr const char* PROGRAM = "/usr/bin/wget";

struct Request_t
{
    std::string url;
    std::string outputPath;            // a board path
    std::vector<std::string> options;  // attempts and time-out ("--tries=1", "--timeout=10")
    std::string workFolderPattern;     // board path of the settings file's folder, "...XXXXXX"
    // What the logged command shows in place of the URL's user information; "" leaves it out.
    std::string shownUserInfo;
    int stopFd = -1;                   // readable: the download is stopped
    const char* function = "";         // the caller, for its log lines
};

// Logs the command ("cmd: %s", debug) and runs it; true when wget got the file (exit status 0).
// A user name or password with a control character, or a settings file that cannot be written,
// is logged as an error and starts nothing.
bool Download(const Request_t& request, log4cpp::Category& log);
}  // namespace Wget
