#pragma once

// Runs one of the project's programs as a user would, from a test: an argument vector, a
// standard input, and what it wrote to standard output and standard error.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace TestSupport
{
struct CommandResult
{
    int status = -1;  // exit status, -1 when the program did not exit normally
    std::string out;
    std::string err;
};

inline std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline std::string ReadWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The command line of argv for sh, every word quoted.
inline std::string CommandLine(const std::vector<std::string>& argv)
{
    std::string line;
    for (const auto& arg : argv)
        line += (line.empty() ? "" : " ") + ShellQuoted(arg);
    return line;
}

// Runs argv with input on its standard input; the streams pass through files in scratch (a
// folder of the test's own).
inline CommandResult RunCommand(const std::vector<std::string>& argv, const std::filesystem::path& scratch,
                                const std::string& input = "")
{
    const std::filesystem::path in = scratch / "command.in";
    const std::filesystem::path out = scratch / "command.out";
    const std::filesystem::path err = scratch / "command.err";
    std::ofstream(in, std::ios::binary) << input;
    const std::string line = CommandLine(argv) + " <" + ShellQuoted(in.string()) + " >" +
                             ShellQuoted(out.string()) + " 2>" + ShellQuoted(err.string());
    const int status = std::system(line.c_str());
    CommandResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadWhole(out);
    result.err = ReadWhole(err);
    std::error_code ec;
    std::filesystem::remove(in, ec);
    std::filesystem::remove(out, ec);
    std::filesystem::remove(err, ec);
    return result;
}
}  // namespace TestSupport
