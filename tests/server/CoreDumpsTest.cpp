/*
 * Checks that PruneCoreDumps leaves one file, the one with the largest number in its name, and
 * copes with a missing folder. Prune fills a dump folder under a fresh board root, runs the real
 * function and returns the names still there, which each table row compares with the single
 * expected survivor.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "CoreDumps.h"
#include "Path.h"

namespace fs = std::filesystem;

namespace
{
// Builds a new root on each call, so files of one case cannot influence the next.
std::set<std::string> Prune(const std::vector<std::string>& names)
{
    QW::Path::CScopedRoot root;
    const fs::path folder = root(CORE_DUMP_FOLDER);
    fs::create_directories(folder);
    fs::create_directories(folder / "sub-999");  // folders are never counted or removed
    for (const auto& name : names)
    {
        std::ofstream(folder / name) << name;
    }
    PruneCoreDumps();
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
    {
        left.insert(entry.path().filename().string());
    }
    return left;
}
}  // namespace

TEST(CoreDumps, KeepsOnlyTheLargestNumber)
{
    struct Case
    {
        std::vector<std::string> names;
        std::string kept;
    };
    const Case cases[] = {
        {{"a-5.core", "b-7.core", "c-7.core"}, "c-7.core"},  // equal numbers: the last listed stays
        {{"core-100.gz", "core-99.gz"}, "core-100.gz"},      // numbers, not texts, are compared
        {{"123", "core-99.gz"}, "123"},                      // no "-" and no ".": the whole name
        {{"core-1.x.gz", "core-2"}, "core-2"},               // the text before the last "."
        {{"core-1.gz", "core-abc.gz"}, "core-1.gz"},         // no number counts as 0
    };
    for (const auto& c : cases)
    {
        // sub-999 carries a larger number than any file in the table, so its presence would change
        // the survivor if folders were counted.
        EXPECT_EQ(Prune(c.names), (std::set<std::string>{c.kept, "sub-999"})) << c.kept;
    }
}

TEST(CoreDumps, MissingFolderIsSkippedSilently)
{
    QW::Path::CScopedRoot root;
    // Both streams are captured before the call, since the test also demands that nothing is
    // printed.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    PruneCoreDumps();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(root(CORE_DUMP_FOLDER)));
}
