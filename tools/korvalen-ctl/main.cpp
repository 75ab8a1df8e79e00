// korvalen-ctl: reads and changes the data model of a running server through its management API.

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CApiClient.h"
#include "CCtl.h"

namespace
{
constexpr int kUsageError = 2;
constexpr const char* kDefaultUrl = "http://127.0.0.1:8080";
constexpr const char* kTokenPath = "/var/config/zel/api-token";
constexpr const char* kAddressPath = "/var/config/zel/api-address";

const char* const kUsage =
    R"(usage: korvalen-ctl [--root DIR | --token-file FILE] [--url URL] [--json] [--timeout MS] COMMAND

Commands:
  get LABEL [INST]                 the value of LABEL at INST, or of every instance
  list PATTERN                     every value matching a name pattern ("unit%", "ipmxinputState.1.%")
  set LABEL INST VALUE             write one value
  txn FILE|-                       run the transaction in FILE (or standard input) as one
  row create LIST ROW [COL=VALUE...]
  row destroy LIST ROW
  watch [--count N] [PATTERN]      follow the changes (of PATTERN); stop after N with --count;
                                   a broken stream is resumed where it left off
  upload ROW FILE                  hand FILE to the row ROW of the Upload list
  schema                           the declarations of the data model

The token is read from DIR/var/config/zel/api-token (--root) or from FILE (--token-file); the
server is reached at URL, else (with --root) at the address the server running on DIR recorded in
DIR/var/config/zel/api-address, else at http://127.0.0.1:8080. Errors go to standard error with a
non-zero exit status: 1 when the server refused or could not be reached, 2 for bad arguments.
--timeout MS (10000) is how long a request may wait for the server, and how long watch tries to
open a lost event stream again.
)";

// The URL a running server recorded under its root; empty when there is none.
std::string RecordedUrl(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

int UsageError(const std::string& message)
{
    std::cerr << "korvalen-ctl: " << message << "\n" << kUsage;
    return kUsageError;
}

bool ReadToken(const std::string& path, std::string& token, std::string& why)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        why = "cannot read the token file " + path;
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t first = text.find_first_not_of(" \t\r\n");
    const size_t last = text.find_last_not_of(" \t\r\n");
    token = first == std::string::npos ? "" : text.substr(first, last - first + 1);
    if (token.empty() || token.find_first_of(" \t\r\n") != std::string::npos)
    {
        why = "the token file " + path + " holds no token";
        return false;
    }
    return true;
}

bool ReadNumber(const std::string& text, unsigned& number)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    number = static_cast<unsigned>(std::stoul(text));
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string root;
    std::string tokenFile;
    std::string url;
    bool json = false;
    unsigned timeoutMs = 10000;
    size_t at = 0;
    // Options come before the command, so that a value such as "-5" is never taken for one.
    for (; at < args.size() && args[at].compare(0, 1, "-") == 0; ++at)
    {
        const std::string& arg = args[at];
        const bool hasValue = at + 1 < args.size();
        if (arg == "--help" || arg == "-h")
        {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--json")
            json = true;
        else if ((arg == "--root" || arg == "--token-file" || arg == "--url" || arg == "--timeout") &&
                 !hasValue)
            return UsageError(arg + " needs a value");
        else if (arg == "--root")
            root = args[++at];
        else if (arg == "--token-file")
            tokenFile = args[++at];
        else if (arg == "--url")
            url = args[++at];
        else if (arg == "--timeout")
        {
            if (!ReadNumber(args[++at], timeoutMs) || timeoutMs == 0)
                return UsageError("--timeout needs a number of milliseconds above 0");
        }
        else
            return UsageError("unknown option \"" + arg + "\"");
    }
    if (at == args.size())
        return UsageError("no command given");
    const std::string command = args[at++];
    std::vector<std::string> rest(args.begin() + static_cast<long>(at), args.end());

    // The arguments are checked before anything is sent.
    const auto count = [&](size_t low, size_t high) { return rest.size() >= low && rest.size() <= high; };
    unsigned watchCount = 0;
    std::map<std::string, std::string> columns;
    if (command == "get" && !count(1, 2))
        return UsageError("usage: get LABEL [INST]");
    if (command == "list" && !count(1, 1))
        return UsageError("usage: list PATTERN");
    if (command == "set" && !count(3, 3))
        return UsageError("usage: set LABEL INST VALUE");
    if (command == "txn" && !count(1, 1))
        return UsageError("usage: txn FILE|-");
    if (command == "upload" && !count(2, 2))
        return UsageError("usage: upload ROW FILE");
    if (command == "schema" && !count(0, 0))
        return UsageError("usage: schema");
    if (command == "row")
    {
        if (rest.size() == 3 && rest[0] == "destroy")
        {
        }
        else if (rest.size() >= 3 && rest[0] == "create")
        {
            for (size_t i = 3; i < rest.size(); ++i)
            {
                const size_t eq = rest[i].find('=');
                if (eq == std::string::npos || eq == 0)
                    return UsageError("a column is COLUMN=VALUE: " + rest[i]);
                columns[rest[i].substr(0, eq)] = rest[i].substr(eq + 1);
            }
        }
        else
            return UsageError("usage: row create LIST ROW [COLUMN=VALUE...] | row destroy LIST ROW");
    }
    if (command == "watch")
    {
        if (!rest.empty() && rest[0] == "--count")
        {
            if (rest.size() < 2 || !ReadNumber(rest[1], watchCount) || watchCount == 0)
                return UsageError("--count needs a number above 0");
            rest.erase(rest.begin(), rest.begin() + 2);
        }
        if (!count(0, 1))
            return UsageError("usage: watch [--count N] [PATTERN]");
    }
    static const char* const kCommands[] = {"get", "list", "set", "txn", "row", "watch", "upload", "schema"};
    if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands))
        return UsageError("unknown command \"" + command + "\"");

    if (root.empty() && tokenFile.empty())
        return UsageError("give --root DIR or --token-file FILE, where the server's token is");
    if (!root.empty() && !tokenFile.empty())
        return UsageError("give --root DIR or --token-file FILE, not both");
    std::string host;
    std::string port;
    std::string why;
    if (url.empty() && !root.empty())
        url = RecordedUrl(root + kAddressPath);
    if (!CApiClient::ParseUrl(url.empty() ? kDefaultUrl : url, host, port, why))
        return UsageError(why);
    std::string token;
    if (!ReadToken(tokenFile.empty() ? root + kTokenPath : tokenFile, token, why))
    {
        std::cerr << "korvalen-ctl: " << why
                  << (tokenFile.empty() ? " (has the server run on this root?)" : "") << std::endl;
        return 1;
    }

    const CApiClient client(host, port, token, timeoutMs);
    CCtl ctl(client, json, std::cout, std::cerr);
    if (command == "get")
        return ctl.Get(rest[0], rest.size() > 1 ? CCtl::Instance(rest[1]) : "");
    if (command == "list")
        return ctl.List(rest[0]);
    if (command == "set")
        return ctl.Set(rest[0], CCtl::Instance(rest[1]), rest[2]);
    if (command == "txn")
    {
        std::stringstream text;
        if (rest[0] == "-")
        {
            text << std::cin.rdbuf();
        }
        else
        {
            std::ifstream in(rest[0], std::ios::binary);
            if (!in)
            {
                std::cerr << "korvalen-ctl: cannot read " << rest[0] << std::endl;
                return 1;
            }
            text << in.rdbuf();
        }
        return ctl.Txn(text.str());
    }
    if (command == "row")
        return rest[0] == "create" ? ctl.RowCreate(rest[1], rest[2], columns)
                                   : ctl.RowDestroy(rest[1], rest[2]);
    if (command == "watch")
        return ctl.Watch(rest.empty() ? "" : rest[0], watchCount);
    if (command == "upload")
        return ctl.Upload(rest[0], rest[1]);
    return ctl.Schema();
}
