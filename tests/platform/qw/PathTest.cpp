/*
 * Checks how board paths are mapped under a replaceable root folder, and that a path whose ".."
 * parts lead above that root is refused. CScopedRoot sets the root for its lifetime and restores
 * the former one, so each test picks its own. The first tests look at the resolved text alone; the
 * fixture then sends climbing paths through the file, folder and process calls and looks for
 * effects on a real file beside the root.
 */
#include "Path.h"

#include "BoardTest.h"
#include "CDirectory.h"
#include "CFile.h"
#include "CFs.h"
#include "Process.h"
#include "../../server/LogCapture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
TEST(PathTest, BoardRootLeavesPathsAlone)
{
    QW::Path::CScopedRoot board("/");
    EXPECT_TRUE(QW::Path::IsBoardRoot());
    EXPECT_EQ(QW::Path::Root(), "/");
    EXPECT_EQ(QW::Path::Resolve("/dev/mem"), "/dev/mem");
    EXPECT_EQ(QW::Path::Resolve("/mnt/upload/"), "/mnt/upload/");
}

TEST(PathTest, RootGoesInFrontOfAbsolutePathsOnly)
{
    // The trailing slashes are dropped from the root, so that joining it to a path that starts
    // with a slash gives a single one.
    QW::Path::CScopedRoot root("/srv/board//");
    EXPECT_FALSE(QW::Path::IsBoardRoot());
    EXPECT_EQ(QW::Path::Root(), "/srv/board");
    EXPECT_EQ(QW::Path::Resolve("/etc/timezone"), "/srv/board/etc/timezone");
    EXPECT_EQ(QW::Path::Resolve("/mnt/upload/"), "/srv/board/mnt/upload/");
    EXPECT_EQ(QW::Path::Resolve("/"), "/srv/board/");
    EXPECT_EQ(QW::Path::Resolve("relative/name"), "relative/name");
    EXPECT_EQ(QW::Path::Resolve(""), "");
}

TEST(PathTest, DotsGoByTheirTextAndAClimbOutOfTheRootIsRefused)
{
    struct Case
    {
        const char* path;
        const char* resolved;  // under the root; nullptr: refused
    };
    // Depth is judged at every step, not just at the end. "/a/../b/../.." goes 1, 0, 1, 0 and then
    // below zero, so it is refused. A path ending in ".." names a folder and keeps a closing
    // slash, as "/a/b/.." becomes "/a/".
    const Case cases[] = {
        {"/a/../b", "/b"},
        {"/a/./b", "/a/b"},
        {"/a/b/..", "/a/"},
        {"/a/..", "/"},
        {"/./x", "/x"},
        {"/a/b/../../c/", "/c/"},
        {"/a//b/../c", "/a/c"},
        {"/a//b", "/a//b"},  // no dots: kept exactly
        {"/a/..b/c..", "/a/..b/c.."},
        {"/../etc/passwd", nullptr},
        {"/a/../../x", nullptr},
        {"/..", nullptr},
        {"/a/b/../../../x", nullptr},
        {"/a/../b/../..", nullptr},
    };
    // With the root "/" nothing is put in front, yet the same paths are cleaned and the same ones
    // refused.
    for (const char* root : {"/srv/board", "/"})
    {
        QW::Path::CScopedRoot scope(root);
        const std::string prefix = std::string(root) == "/" ? "" : root;
        for (const Case& c : cases)
        {
            // A fresh capture per case, so the line count below belongs to this path alone.
            LogCapture log("qw.path");
            const std::string expected = c.resolved == nullptr ? "" : prefix + c.resolved;
            EXPECT_EQ(QW::Path::Resolve(c.path), expected) << root << " " << c.path;
            const std::vector<std::string> lines = log.Lines();
            EXPECT_EQ(lines.size(), c.resolved == nullptr ? 1u : 0u) << c.path;
            // The count check above does not stop the test, so an empty list has to be ruled out
            // before its first line is read.
            if (c.resolved == nullptr && !lines.empty())
            {
                EXPECT_EQ(lines[0], "ERROR refused " + std::string(c.path) +
                                        ": its \"..\" leads out of the board root");
            }
        }
        // A relative path is not the resolver's to judge.
        EXPECT_EQ(QW::Path::Resolve("../x"), "../x");
    }
}

// Every library call that takes a board path fails on one that climbs out of the root, and
// touches nothing outside it; a link-free path whose ".." stays inside works.
class PathOutOfRootTest : public BoardTest
{
protected:
    // The folder /a exists so that a climb through it would work for the file system; a refusal
    // then comes from the path check and not from a missing folder.
    void SetUp() override
    {
        std::filesystem::create_directories(m_Root("/a"));
        Put("/b", "inside");
        std::ofstream(m_Outside) << "outside";
    }
    // The folder exists only if a MkDir that should fail went through; it is removed here because
    // it would lie outside the board root.
    void TearDown() override
    {
        std::filesystem::remove_all(m_Outside + "-folder");
        std::filesystem::remove(m_Outside);
    }

    std::string ReadOutside() const
    {
        std::ifstream in(m_Outside);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // A file beside the root, and the board path that would reach it by climbing.
    const std::string m_Outside = m_Root.Folder() + "-outside";
    // Built from m_Outside, so it must be declared after it. With a root of /tmp/r the outside
    // file is /tmp/r-outside, and /tmp/r/a/../../r-outside leads exactly there.
    const std::string m_Climb = "/a/../../" + std::filesystem::path(m_Outside).filename().string();
};

TEST_F(PathOutOfRootTest, OpensFoldersAndProgramsAreRefused)
{
    char byte = 0;
    // A ".." that stays inside must still open, which shows that the failures below are not due to
    // dots as such.
    QW::CFile inside("/a/../b", 0, 1, false);
    ASSERT_TRUE(inside.IsValid());
    EXPECT_EQ(inside.Read(&byte, 1), 1);
    EXPECT_EQ(byte, 'i');

    LogCapture log("qw.path");
    for (const std::string& path : {std::string("/../etc/passwd"), std::string("/a/../../x"), m_Climb})
    {
        SCOPED_TRACE(path);
        EXPECT_FALSE(QW::CFile(path, 0, 1, false).IsValid());
        EXPECT_FALSE(QW::CFile(path, 4, 1, false).IsValid());
        EXPECT_FALSE(QW::CFs::FsNodeExists(path));
        EXPECT_FALSE(QW::CFs::DelFile(path));
        EXPECT_FALSE(QW::CFs::ReplaceFile(path, "replaced", 0644));
        // The climbing path is tried both as target and as source; /b must survive the first and
        // /c must not appear from the second.
        EXPECT_FALSE(QW::CFs::MoveFile("/b", path));
        EXPECT_FALSE(QW::CFs::MoveFile(path, "/c"));
        // The suffix joins the last name, so for m_Climb this would create the outside folder
        // checked after the loop.
        EXPECT_FALSE(QW::CFs::MkDir(path + "-folder", 0755));
        EXPECT_FALSE(QW::CDirectory().Open(path + "/.."));
    }
    // A false result is not enough: a call could fail after it had already written, moved or
    // deleted something.
    EXPECT_EQ(ReadOutside(), "outside");
    EXPECT_FALSE(std::filesystem::exists(m_Outside + "-folder"));
    EXPECT_EQ(Get("/b"), "inside");
    EXPECT_FALSE(std::filesystem::exists(m_Root("/c")));
    // A program reached by climbing is not started either.
    EXPECT_EQ(QW::Process::Run({"/../../../../../../../bin/true"}), QW::Process::kCannotStart);
    EXPECT_FALSE(log.Lines().empty());
}

TEST(PathTest, EmptyRootIsTheBoardAndRelativeRootIsMadeAbsolute)
{
    QW::Path::CScopedRoot empty("");
    EXPECT_EQ(QW::Path::Root(), "/");
    QW::Path::CScopedRoot relative("sim-root");
    EXPECT_EQ(QW::Path::Root().front(), '/');
    // The last 9 characters are the slash and the 8 letters and dash of the given name; what
    // stands before them depends on the working directory.
    EXPECT_EQ(QW::Path::Root().substr(QW::Path::Root().size() - 9), "/sim-root");
}

TEST(PathTest, ScopesNestAndRestore)
{
    const std::string before = QW::Path::Root();
    // Declared outside the scopes so that the folder's path is still known once the temporary root
    // is gone.
    std::string folder;
    {
        QW::Path::CScopedRoot outer("/a");
        {
            // Without an argument the scope creates a folder of its own and uses it as root until
            // it ends.
            QW::Path::CScopedRoot temp;
            folder = temp.Folder();
            EXPECT_EQ(QW::Path::Root(), folder);
            struct stat st{};
            ASSERT_EQ(::stat(folder.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(temp("/x"), folder + "/x");
        }
        EXPECT_EQ(QW::Path::Root(), "/a");
    }
    EXPECT_EQ(QW::Path::Root(), before);
    struct stat st{};
    EXPECT_NE(::stat(folder.c_str(), &st), 0) << "the temporary root is removed";
}
}  // namespace
