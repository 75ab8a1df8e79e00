/*
 * Runs wget for one request and keeps the URL's user name and password off the command line.
 * Download cuts them out of the URL, decodes them and writes them to a settings file in a fresh
 * temporary folder, which it names to wget by option. It then logs a displayable form of the
 * command, runs it and removes the folder. A URL without user information skips the file and
 * folder altogether.
 */
#include "Wget.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "LogText.h"
#include "Path.h"
#include "Process.h"
#include "RemoteList.h"
#include "Str.h"

namespace
{
using QW::Str::HexDigit;

// Turns "a%40b" into "a@b". A percent sign that is not followed by two hex digits is copied as it
// stands.
std::string PercentDecoded(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0)
        {
            out += char(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        }
        else
            out += text[i];
    }
    return out;
}

// A private file for wget's settings: mode 0600 from its creation, in a private folder.
bool WritePrivateFile(const std::string& resolved, const std::string& text)
{
    const int fd = ::open(resolved.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A write interrupted by a signal is repeated, and a short write continues from done.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ::close(fd);
            return false;
        }
        done += size_t(n);
    }
    // The result of close counts too, since a write error may be reported only there.
    return ::close(fd) == 0;
}

std::string Words(const std::vector<std::string>& argv)
{
    std::string line;
    for (const auto& arg : argv)
        line += (line.empty() ? "" : " ") + arg;
    return line;
}

void RemoveFolder(const std::string& resolved)
{
    // With an error code remove_all reports failures without throwing; an empty name means that no
    // folder was made.
    std::error_code ec;
    if (!resolved.empty())
        std::filesystem::remove_all(resolved, ec);
}
}  // namespace

namespace Wget
{
bool Download(const Request_t& request, log4cpp::Category& log)
{
    std::string url = request.url;
    size_t length = 0;
    size_t next = 0;
    const size_t start = RemoteList::UserInfo(url, 0, length, next);
    std::string folder;
    std::vector<std::string> argv = {PROGRAM};
    if (start != std::string::npos)
    {
        // The length includes the separator after the user information: it is left out of info
        // here but erased from the URL with the rest.
        const std::string info = url.substr(start, length - 1);
        url.erase(start, length);
        // Split before decoding, so that an encoded colon (%3A) in the user name is not taken for
        // the separator.
        const size_t colon = info.find(':');
        const std::string user = PercentDecoded(info.substr(0, colon));
        const std::string password = colon == std::string::npos ? "" : PercentDecoded(info.substr(colon + 1));
        const auto unsafe = [](const std::string& s)
        {
            // A line break in either text would end its line in the settings file and start
            // another setting.
            return std::any_of(s.begin(), s.end(),
                               [](char c) { return std::iscntrl(static_cast<unsigned char>(c)); });
        };
        if (unsafe(user) || unsafe(password))
        {
            log.error("%s(): The user name or password of %s holds a control character.", request.function,
                      ZEL::LogText(url).c_str());
            return false;
        }
        std::string pattern = QW::Path::Resolve(request.workFolderPattern);
        // mkdtemp replaces the X characters of the pattern in place, so pattern holds the real
        // folder name afterwards.
        if (!pattern.empty() && ::mkdtemp(pattern.data()) != nullptr)
            folder = pattern;
        const std::string config = folder + "/wgetrc";
        // The test for an empty folder comes first, so nothing is written to "/wgetrc" when no
        // folder could be made.
        if (folder.empty() || !WritePrivateFile(config, "user = " + user + "\npassword = " + password + "\n"))
        {
            log.error("%s(): No private settings file for the download: %s", request.function, std::strerror(errno));
            RemoveFolder(folder);
            return false;
        }
        argv.push_back("--config=" + config);
    }
    argv.push_back("--no-verbose");
    argv.insert(argv.end(), request.options.begin(), request.options.end());
    argv.insert(argv.end(), {"-O", QW::Path::Resolve(request.outputPath), "--", url});
    std::vector<std::string> shown = argv;
    // Otherwise the last argument is already the URL without its user information and can be
    // logged as it is.
    if (!request.shownUserInfo.empty())
        shown.back() = RemoteList::HideUserInfo(request.url, request.shownUserInfo);
    log.debug("cmd: %s", ZEL::LogText(Words(shown)).c_str());
    QW::Process::Options options;
    options.stopFd = request.stopFd;
    const int status = QW::Process::Run(argv, options);
    // Removed only after Run has returned, because wget reads its settings from this folder.
    RemoveFolder(folder);
    return status == 0;
}
}  // namespace Wget
