#include "BoardTest.h"
#include "CTarBall.h"
#include "Process.h"

#include <filesystem>

namespace
{
namespace fs = std::filesystem;

// Archives made by the machine's own tar, so the reader is checked against real headers.
class CTarBallTest : public BoardTest
{
protected:
    void SetUp() override
    {
        fs::create_directories(m_Root("/bin"));
        fs::create_symlink("/bin/tar", m_Root("/bin/tar"));
        fs::create_directories(m_Root("/src/sub/" + m_Deep));
        Put("/src/version", "version=2.1.0\nproductId=7\n");
        Put("/src/sub/" + m_Deep + "/deep.txt", "deep");
        Put("/src/big", std::string(3000, 'b'));
    }

    std::string Text(const QW::CSlice<unsigned char>& bytes)
    {
        return bytes.HasBuffer() ? std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Length()) : "<none>";
    }

    // tar -c in the given format of the members, named as given below "/src".
    bool Make(const std::string& boardArchive, const std::string& format, const std::vector<std::string>& members)
    {
        std::vector<std::string> argv = {"/bin/tar", "--format=" + format, "-C", m_Root("/src"), "-cf",
                                         m_Root(boardArchive)};
        argv.insert(argv.end(), members.begin(), members.end());
        return QW::Process::RunOk(argv);
    }

    const std::string m_Deep = std::string(60, 'd') + "/" + std::string(70, 'e');
};

TEST_F(CTarBallTest, FindsRegularMembersInEveryHeaderForm)
{
    const std::string deep = "sub/" + m_Deep + "/deep.txt";  // longer than 100 bytes
    for (const std::string format : {"gnu", "ustar", "pax"})
    {
        const std::string archive = "/image-" + format + ".tar";
        ASSERT_TRUE(Make(archive, format, {"./version", "./sub", "big"})) << format;
        QW::CTarBall tar(archive);
        EXPECT_TRUE(tar.IsFileOk()) << format;
        EXPECT_EQ(Text(tar.Find("version")), "version=2.1.0\nproductId=7\n") << format;
        EXPECT_EQ(Text(tar.Find("./version")), "version=2.1.0\nproductId=7\n") << format;
        EXPECT_EQ(Text(tar.Find(deep)), "deep") << format;
        EXPECT_EQ(Text(tar.Find("big")), std::string(3000, 'b')) << format;
        EXPECT_EQ(Text(tar.Find("big", 2999)), "<none>") << format << ": larger than the limit";
        EXPECT_EQ(Text(tar.Find("sub")), "<none>") << format << ": a folder is no regular member";
        EXPECT_EQ(Text(tar.Find("missing")), "<none>") << format;
    }
}

TEST_F(CTarBallTest, ListsMembersOfPlainAndCompressedArchivesAsAnExtractionSeesThem)
{
    fs::create_symlink("/bin/gzip", m_Root("/bin/gzip"));
    const std::string longTarget = "../" + m_Deep + "/deep.txt";  // longer than 100 bytes
    fs::create_symlink(longTarget, m_Root("/src/sub/link"));
    fs::create_hard_link(m_Root("/src/big"), m_Root("/src/sub/hard"));
    for (const std::string format : {"gnu", "pax"})
    {
        for (const std::string compress : {"", "z"})
        {
            SCOPED_TRACE(format + " " + compress);
            const std::string archive = "/list-" + format + compress + ".tar";
            ASSERT_TRUE(QW::Process::RunOk({"/bin/tar", "--format=" + format, "-C", m_Root("/src"),
                                            "-c" + compress + "f", m_Root(archive), "big", "sub/link", "sub/hard"}));
            std::vector<QW::CTarBall::Entry> entries;
            ASSERT_TRUE(QW::CTarBall(archive).List(entries));
            ASSERT_EQ(entries.size(), 3U);
            EXPECT_EQ(entries[0].name, "big");
            EXPECT_EQ(entries[0].type, '0');
            EXPECT_EQ(entries[0].size, 3000U);
            EXPECT_EQ(entries[1].name, "sub/link");
            EXPECT_EQ(entries[1].type, '2');
            EXPECT_EQ(entries[1].linkName, longTarget);
            EXPECT_EQ(entries[2].name, "sub/hard");
            EXPECT_EQ(entries[2].type, '1');
            EXPECT_EQ(entries[2].linkName, "big");
            std::vector<QW::CTarBall::Entry> few;
            EXPECT_FALSE(QW::CTarBall(archive).List(few, 2));
            EXPECT_TRUE(few.empty());
        }
    }
    // A member streamed in pieces holds what Find gives whole.
    ASSERT_TRUE(Make("/stream.tar", "gnu", {"big"}));
    std::string streamed;
    EXPECT_TRUE(QW::CTarBall("/stream.tar").ReadMember("big", [&](const unsigned char* data, size_t n) {
        streamed.append(reinterpret_cast<const char*>(data), n);
        return true;
    }));
    EXPECT_EQ(streamed, std::string(3000, 'b'));
    EXPECT_FALSE(QW::CTarBall("/stream.tar").ReadMember("missing", [](const unsigned char*, size_t) { return true; }));
    // A cut compressed archive lists nothing.
    const std::string whole = Get("/list-gnuz.tar");
    Put("/cut.tgz", whole.substr(0, whole.size() / 2));
    std::vector<QW::CTarBall::Entry> none;
    EXPECT_FALSE(QW::CTarBall("/cut.tgz").List(none));
}

TEST_F(CTarBallTest, TheLaterOfTwoMembersCounts)
{
    ASSERT_TRUE(Make("/twice.tar", "gnu", {"version"}));
    Put("/src/version", "version=3\n");
    ASSERT_TRUE(QW::Process::RunOk({"/bin/tar", "-C", m_Root("/src"), "-rf", m_Root("/twice.tar"), "version"}));
    QW::CTarBall tar("/twice.tar");
    EXPECT_TRUE(tar.IsFileOk());
    EXPECT_EQ(Text(tar.Find("version")), "version=3\n");
}

TEST_F(CTarBallTest, BrokenArchivesAreRefused)
{
    ASSERT_TRUE(Make("/good.tar", "gnu", {"version", "big"}));
    const std::string good = Get("/good.tar");
    ASSERT_TRUE(QW::CTarBall("/good.tar").IsFileOk());

    std::string badSum = good;
    badSum[0] ^= 0x01;  // first byte of the name, the checksum no longer matches
    std::string badSize = good;
    badSize[124 + 512 * 2] = '9';  // not an octal digit, in the second header
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"checksum", badSum},
        {"size field", badSize},
        {"cut in a member's data", good.substr(0, 512 * 3)},
        {"cut before the end blocks", good.substr(0, 512 * 9)},
        {"one end block only", good.substr(0, 512 * 10)},
        {"not a tar", "version=1\n"},
        {"empty", ""},
    };
    for (const auto& [what, bytes] : cases)
    {
        Put("/bad.tar", bytes);
        QW::CTarBall tar("/bad.tar");
        EXPECT_FALSE(tar.IsFileOk()) << what;
        EXPECT_FALSE(tar.Find("version").HasBuffer()) << what;
    }
    QW::CTarBall missing("/missing.tar");
    EXPECT_FALSE(missing.IsFileOk());
    EXPECT_FALSE(missing.Find("version").HasBuffer());
}
}  // namespace
