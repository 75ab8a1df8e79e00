/*
 * Walks a small folder tree under a private root and checks which names a directory reader
 * returns, and in which order. GetNextFile and GetNextEntry advance one shared cursor and give an
 * empty string at the end; the first passes over folders, the second returns them too.
 */
#include "BoardTest.h"
#include "CDirectory.h"

#include <filesystem>

namespace
{
namespace fs = std::filesystem;

class CDirectoryTest : public BoardTest
{
protected:
    void SetUp() override
    {
        fs::create_directories(m_Root("/srv/edid/sub"));
        fs::create_directories(m_Root("/elsewhere"));
        // These names tell byte order from other orders: 10 comes before 9, B before the
        // underscore and a, and the name that starts with byte 0xC3 comes last.
        for (const char* name : {"b.bin", "B.bin", "a.bin", "\xc3\xa9.bin", "_x", "10", "9"})
            Put(std::string("/srv/edid/") + name, "x");
        fs::create_symlink(m_Root("/elsewhere"), m_Root("/srv/edid/linkdir"));
        // The target is never created. A link that leads nowhere is listed as a file, while
        // linkdir counts as a folder.
        fs::create_symlink(m_Root("/gone"), m_Root("/srv/edid/dangling"));
    }
};

TEST_F(CDirectoryTest, FilesComeInByteOrderWithoutFolders)
{
    QW::CDirectory dir("/srv/edid/");
    ASSERT_TRUE(dir.IsOpen());
    std::vector<std::string> files;
    for (std::string name = dir.GetNextFile(); !name.empty(); name = dir.GetNextFile())
        files.push_back(name);
    const std::vector<std::string> expected = {"10", "9", "B.bin", "_x", "a.bin", "b.bin", "dangling", "\xc3\xa9.bin"};
    EXPECT_EQ(files, expected);
    EXPECT_EQ(dir.GetNextEntry(), "") << "the end stays the end";
}

TEST_F(CDirectoryTest, EntriesIncludeDotsAndFoldersAndShareTheCursor)
{
    QW::CDirectory dir;
    ASSERT_TRUE(dir.Open("/srv/edid"));
    // The order a caller sees when it takes the first name with GetNextFile, the rest with
    // GetNextEntry.
    std::vector<std::string> names = {dir.GetNextFile()};
    for (std::string name = dir.GetNextEntry(); !name.empty(); name = dir.GetNextEntry())
        names.push_back(name);
    const std::vector<std::string> expected = {"10", "9", "B.bin", "_x", "a.bin", "b.bin", "dangling", "linkdir",
                                               "sub", "\xc3\xa9.bin"};
    EXPECT_EQ(names, expected) << "\".\" and \"..\" sort before the first file";

    ASSERT_TRUE(dir.Open("/srv/edid/sub"));
    EXPECT_EQ(dir.GetNextEntry(), ".");
    EXPECT_EQ(dir.GetNextEntry(), "..");
    EXPECT_EQ(dir.GetNextEntry(), "");
    // Opening again starts from the beginning; the cursor stood at the end. The folder holds only
    // the two dot entries, which GetNextFile skips.
    ASSERT_TRUE(dir.Open("/srv/edid/sub"));
    EXPECT_EQ(dir.GetNextFile(), "");
}

TEST_F(CDirectoryTest, MissingFolderAndClose)
{
    QW::CDirectory dir("/srv/none");
    EXPECT_FALSE(dir.IsOpen());
    EXPECT_EQ(dir.GetNextFile(), "");
    EXPECT_FALSE(dir.Open("/srv/edid/a.bin")) << "a file is no folder";
    ASSERT_TRUE(dir.Open("/srv/edid"));
    dir.Close();
    EXPECT_FALSE(dir.IsOpen());
    EXPECT_EQ(dir.GetNextEntry(), "");
}
}  // namespace
