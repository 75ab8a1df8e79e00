/*
 * Checks helpers that test for, remove, create, replace and move file system nodes under a private
 * root, and then helpers that work on names alone. The first group prepares nodes with Put or
 * std::filesystem, calls a helper and looks at the outcome from outside, with ModeOf for the
 * permission bits. Much of it is about what must stay untouched, such as link targets, folders and
 * the mode of an existing folder. The name tests compare strings and need no root.
 */
#include "BoardTest.h"
#include "CFs.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

class CFsTest : public BoardTest
{
protected:
    // Takes a real path, not a board path, and follows links. A failed stat gives 0xFFFF, which no
    // mode can equal, as the mask ends at 07777.
    static unsigned ModeOf(const std::string& path)
    {
        struct stat st{};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
    }
};

TEST_F(CFsTest, NodesExistIncludingDanglingLinks)
{
    Put("/file", "x");
    fs::create_directory(m_Root("/dir"));
    fs::create_symlink(m_Root("/gone"), m_Root("/dangling"));
    EXPECT_TRUE(QW::CFs::FsNodeExists("/file"));
    EXPECT_TRUE(QW::CFs::FsNodeExists("/dir"));
    EXPECT_TRUE(QW::CFs::FsNodeExists("/dangling"));
    EXPECT_FALSE(QW::CFs::FsNodeExists("/gone"));
    // A plain file can't have anything below it; the failed lookup counts as not existing.
    EXPECT_FALSE(QW::CFs::FsNodeExists("/file/below"));
}

TEST_F(CFsTest, DelFileRemovesFilesAndLinksButNeverFoldersOrTargets)
{
    Put("/target", "keep");
    Put("/file", "x");
    fs::create_symlink(m_Root("/target"), m_Root("/link"));
    fs::create_directory(m_Root("/dir"));

    EXPECT_TRUE(QW::CFs::DelFile("/file"));
    EXPECT_FALSE(fs::exists(m_Root("/file")));
    EXPECT_TRUE(QW::CFs::DelFile("/link"));
    EXPECT_FALSE(fs::is_symlink(m_Root("/link")));
    EXPECT_EQ(Get("/target"), "keep");
    // What counts is that the file is gone afterwards, so a missing one is a success.
    EXPECT_TRUE(QW::CFs::DelFile("/missing"));
    EXPECT_FALSE(QW::CFs::DelFile("/dir"));
    EXPECT_TRUE(fs::is_directory(m_Root("/dir")));
}

TEST_F(CFsTest, MkDirCreatesParentsAndAppliesTheMode)
{
    // This mask would cut 0755 down to 0700 if the mode were merely passed to mkdir. It is put
    // back before ASSERT_TRUE can leave the test.
    const mode_t old = ::umask(077);
    const bool made = QW::CFs::MkDir("/media/bootconf/keys/", 0755);
    ::umask(old);
    ASSERT_TRUE(made);
    EXPECT_TRUE(fs::is_directory(m_Root("/media/bootconf/keys")));
    EXPECT_EQ(ModeOf(m_Root("/media/bootconf/keys")), 0755u) << "the mode is applied whatever the umask";

    ASSERT_TRUE(QW::CFs::MkDir("/etc/wpa", 0700));
    EXPECT_EQ(ModeOf(m_Root("/etc/wpa")), 0700u);
    EXPECT_TRUE(QW::CFs::MkDir("/etc/wpa", 0755)) << "an existing folder is success";
    EXPECT_EQ(ModeOf(m_Root("/etc/wpa")), 0700u) << "and keeps its mode";

    Put("/plain", "x");
    // An existing node is a success only if it is a folder. A file in the way fails both as the
    // last element and as a parent.
    EXPECT_FALSE(QW::CFs::MkDir("/plain", 0755));
    EXPECT_FALSE(QW::CFs::MkDir("/plain/below", 0755));
}

TEST_F(CFsTest, ReplaceFileSwapsWholeContentsWithTheModeAndLeavesNoTemporary)
{
    Put("/saved.json", "old contents that are longer");
    ASSERT_TRUE(QW::CFs::ReplaceFile("/saved.json", "new", 0600));
    EXPECT_EQ(Get("/saved.json"), "new");
    EXPECT_EQ(ModeOf(m_Root("/saved.json")), 0600u);
    // The root was empty before Put, so a count of one means that saved.json stands alone.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_Root("/")))
        ++entries;
    EXPECT_EQ(entries, 1u);

    // A folder that does not exist: failure, nothing made.
    EXPECT_FALSE(QW::CFs::ReplaceFile("/missing/file", "x", 0644));
    EXPECT_FALSE(fs::exists(m_Root("/missing")));
}

TEST_F(CFsTest, MoveFileReplacesTheTarget)
{
    Put("/from", "new");
    Put("/to", "old");
    ASSERT_TRUE(QW::CFs::MoveFile("/from", "/to"));
    EXPECT_EQ(Get("/to"), "new");
    EXPECT_FALSE(fs::exists(m_Root("/from")));
    EXPECT_FALSE(QW::CFs::MoveFile("/from", "/to")) << "a missing source fails";
    EXPECT_EQ(Get("/to"), "new");
}

TEST_F(CFsTest, MoveFileAcrossFileSystemsCopiesAndRemovesTheSource)
{
    char shm[] = "/dev/shm/qw-move-XXXXXX";
    struct stat here{};
    struct stat there{};
    // A rename can't cross file systems, which is the case wanted here. With equal device numbers
    // the move would be an ordinary rename, so the test is skipped.
    if (::mkdtemp(shm) == nullptr || ::stat(m_Root.Folder().c_str(), &here) != 0 || ::stat(shm, &there) != 0 ||
        here.st_dev == there.st_dev)
        GTEST_SKIP() << "needs a second file system at /dev/shm";
    // Makes the folder on the other file system reachable through a board path.
    fs::create_symlink(shm, m_Root("/shm"));

    Put("/from", std::string(200000, 'z'));
    // These bits are 0640, which the copy must take over from the source along with the contents.
    fs::permissions(m_Root("/from"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    Put("/shm/to", "old");
    const bool moved = QW::CFs::MoveFile("/from", "/shm/to");
    // The results are gathered here, before the move back and remove_all take the files away, and
    // are checked afterwards.
    const std::string copied = Get("/shm/to");
    const unsigned mode = ModeOf(m_Root("/shm/to"));
    std::vector<std::string> leftovers;
    for (const auto& entry : fs::directory_iterator(shm))
        leftovers.push_back(entry.path().filename());

    EXPECT_TRUE(QW::CFs::MoveFile("/shm/to", "/back")) << "and back again";
    fs::remove_all(shm);

    EXPECT_TRUE(moved);
    EXPECT_EQ(copied, std::string(200000, 'z'));
    EXPECT_EQ(mode, 0640u);
    EXPECT_EQ(leftovers, std::vector<std::string>{"to"}) << "no temporary copy stays behind";
    EXPECT_FALSE(fs::exists(m_Root("/from")));
    EXPECT_EQ(Get("/back"), std::string(200000, 'z'));
}

TEST(CFsNameTest, NormalizeFilenameNeverLeavesItsFolder)
{
    // Only the part after the last slash changes, so ../x stays as it is. Letters, digits, dot,
    // plus, minus and underscore are kept; each other byte becomes an underscore, which turns a
    // two-byte UTF-8 letter into two. An empty name, one dot or two dots become a single
    // underscore, while three dots are an ordinary name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/mnt/upload/edid 1.bin", "/mnt/upload/edid_1.bin"},
        {"/mnt/upload/a+b-c_d.E9", "/mnt/upload/a+b-c_d.E9"},
        {"/mnt/upload/", "/mnt/upload/_"},
        {"/mnt/upload/.", "/mnt/upload/_"},
        {"/mnt/upload/..", "/mnt/upload/_"},
        {"/mnt/upload/...", "/mnt/upload/..."},
        {"../x", "../x"},
        {"a/..", "a/_"},
        {"..", "_"},
        {".", "_"},
        {"", "_"},
        {"x;rm -rf $(y)`z`", "x_rm_-rf___y__z_"},
        {"/srv/\xc3\xa9t\xc3\xa9", "/srv/__t__"},
        {"a\\..\\b", "a_.._b"},
        {std::string("nul\0x", 5), "nul_x"},
    };
    for (const auto& [input, expected] : cases)
    {
        const std::string result = QW::CFs::NormalizeFilename(input, "c");
        EXPECT_EQ(result, expected) << "input \"" << input << "\"";
        // Checks the rule itself, apart from the table: the folder part is unchanged and the rest
        // is one usable path element. For a/.. the folder is a/ and the name is an underscore.
        const size_t slash = input.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : input.substr(0, slash + 1);
        EXPECT_EQ(result.substr(0, folder.size()), folder);
        const std::string name = result.substr(folder.size());
        EXPECT_TRUE(name.find('/') == std::string::npos && name != "." && name != ".." && !name.empty());
    }
    // The same rule holds with a different second argument.
    EXPECT_EQ(QW::CFs::NormalizeFilename("/a/b c", "other"), "/a/b_c");
}

TEST(CFsNameTest, RemoveExtension)
{
    // The cut is at the last dot, so a.b.bin gives a.b, but only a dot after the last slash
    // counts: /srv/e.d/noext stays whole. A leading dot counts as well, which leaves nothing of
    // .hidden.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"edid.bin", "edid"}, {"a.b.bin", "a.b"}, {"/srv/edid/x.bin", "/srv/edid/x"}, {"noext", "noext"},
        {"/srv/e.d/noext", "/srv/e.d/noext"}, {"trailing.", "trailing"}, {"", ""}, {".hidden", ""}};
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(QW::CFs::RemoveExtension(input), expected) << "input \"" << input << "\"";
}
}  // namespace
