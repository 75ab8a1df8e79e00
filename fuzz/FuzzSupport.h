#pragma once

// What the fuzz targets share: the input cut into parts, a private board root for the process, and
// a check that stops the run (a finding) when a parser breaks a promise of its interface.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <log4cpp/AppenderSkeleton.hh>
#include <log4cpp/Category.hh>

#include "Path.h"

// A broken promise is a finding like a crash: libFuzzer keeps the input that shows it.
#define FUZZ_CHECK(condition)                                                                  \
    do                                                                                         \
    {                                                                                          \
        if (!(condition))                                                                      \
        {                                                                                      \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

namespace FuzzSupport
{
// Parts of one input are separated by this line; the dictionaries hold it, so the fuzzer adds and
// removes parts as it does keywords.
inline constexpr std::string_view SEPARATOR = "\n#--next--#\n";

// The input cut at each separator; always at least one part, and at most maxParts (the last part
// then holds the rest, separators included).
inline std::vector<std::string> Parts(const uint8_t* data, size_t size, size_t maxParts)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() + 1 < maxParts)
    {
        const size_t end = input.find(SEPARATOR, start);
        if (end == std::string_view::npos)
        {
            break;
        }
        parts.emplace_back(input.substr(start, end - start));
        start = end + SEPARATOR.size();
    }
    parts.emplace_back(input.substr(start));
    return parts;
}

// Log lines are formatted as in the server (the format strings and the texts they escape are part
// of what is tried) but go nowhere: a run makes millions of them.
class CNullAppender : public log4cpp::AppenderSkeleton
{
public:
    CNullAppender() : log4cpp::AppenderSkeleton("fuzz-null") {}
    void close() override {}
    bool requiresLayout() const override { return false; }
    void setLayout(log4cpp::Layout* layout) override { delete layout; }

protected:
    void _append(const log4cpp::LoggingEvent&) override {}
};

inline void QuietLogs()
{
    log4cpp::Category& root = log4cpp::Category::getRoot();
    root.removeAllAppenders();
    root.addAppender(new CNullAppender);
    root.setPriority(log4cpp::Priority::DEBUG);
}

// The process's private board root (a fresh temporary folder, removed at exit), set up on first
// use together with the quiet logs.
inline const QW::Path::CScopedRoot& Root()
{
    static const QW::Path::CScopedRoot* root = []
    {
        QuietLogs();
        return new QW::Path::CScopedRoot;
    }();
    static const struct CRemover
    {
        ~CRemover()
        {
            std::error_code ec;
            std::filesystem::remove_all(root->Folder(), ec);
        }
    } remover;
    return *root;
}

// Writes the file at its board path under the root, making the folders it needs.
inline void Put(const std::string& boardPath, const std::string& bytes)
{
    const std::filesystem::path path = Root()(boardPath);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void Remove(const std::string& boardPath)
{
    std::error_code ec;
    std::filesystem::remove_all(Root()(boardPath), ec);
}

// The part as the file's bytes: an empty part stands for no file at all, so the fuzzer also tries
// the file missing.
inline void PutOrRemove(const std::string& boardPath, const std::string& bytes)
{
    if (bytes.empty())
    {
        Remove(boardPath);
    }
    else
    {
        Put(boardPath, bytes);
    }
}

// The board's "/dev/mem" under the root: a sparse file of `size` bytes, so that areas mapped at
// their physical addresses read as zero until written.
inline bool PutBoardMemory(uint64_t size)
{
    std::error_code ec;
    std::filesystem::create_directories(Root()("/dev"), ec);
    const std::filesystem::path path = Root()("/dev/mem");
    std::ofstream(path, std::ios::binary | std::ios::app).close();
    std::filesystem::resize_file(path, size, ec);
    return !ec;
}

inline std::string Text(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}
}  // namespace FuzzSupport
