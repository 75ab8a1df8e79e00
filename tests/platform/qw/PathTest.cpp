#include "Path.h"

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
    QW::Path::CScopedRoot root("/srv/board//");
    EXPECT_FALSE(QW::Path::IsBoardRoot());
    EXPECT_EQ(QW::Path::Root(), "/srv/board");
    EXPECT_EQ(QW::Path::Resolve("/etc/timezone"), "/srv/board/etc/timezone");
    EXPECT_EQ(QW::Path::Resolve("/mnt/upload/"), "/srv/board/mnt/upload/");
    EXPECT_EQ(QW::Path::Resolve("/"), "/srv/board/");
    EXPECT_EQ(QW::Path::Resolve("relative/name"), "relative/name");
    EXPECT_EQ(QW::Path::Resolve(""), "");
}

TEST(PathTest, EmptyRootIsTheBoardAndRelativeRootIsMadeAbsolute)
{
    QW::Path::CScopedRoot empty("");
    EXPECT_EQ(QW::Path::Root(), "/");
    QW::Path::CScopedRoot relative("sim-root");
    EXPECT_EQ(QW::Path::Root().front(), '/');
    EXPECT_EQ(QW::Path::Root().substr(QW::Path::Root().size() - 9), "/sim-root");
}

TEST(PathTest, ScopesNestAndRestore)
{
    const std::string before = QW::Path::Root();
    std::string folder;
    {
        QW::Path::CScopedRoot outer("/a");
        {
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
