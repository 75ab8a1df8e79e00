#include "ImageUpdateTestSupport.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include <sys/stat.h>

namespace ImageUpdateTest
{
namespace
{
using Lines = std::vector<std::string>;

class ImageInstallTest : public ImageUpdateFixture
{
protected:
    // Makes, uploads and checks the image; the check must accept it.
    void Accept(const Image_t& image)
    {
        MakeImage(image);
        Upload("image.tar");
        ASSERT_EQ(Value("updateFileStatus"), "1");
    }
    // The folders under /rfs/ besides the link, by name.
    Lines Folders()
    {
        Lines names;
        for (const auto& entry : fs::directory_iterator(m_Root("/rfs")))
            if (entry.path().filename() != "active")
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    bool RunningImageIntact()
    {
        return Active() == "korvalen-1.0.0" && Read("/rfs/active/etc/version").find("version=1.0.0") == 0 &&
               Read("/rfs/active/var/config/zel/saved.json") == "{\"kept\":1}\n";
    }
};

TEST_F(ImageInstallTest, AnotherVersionReplacesTheRunningFolder)
{
    Build();
    Image_t image;
    image.script = "echo \"$0\" > " + TestSupport::ShellQuoted(m_Root("/tmp/script-ran")) + "\n";
    Accept(image);
    m_Sink.Clear();
    EXPECT_EQ(Install(), 1U);
    EXPECT_EQ(Active(), "korvalen-2.0.0");
    EXPECT_EQ(Folders(), (Lines{"korvalen-2.0.0"}));
    // The first run starts from the defaults, which equal its first stage and code.
    EXPECT_EQ(m_Sink.Changes(),
              (Lines{"updateProgress=20", "updateStage=1", "updateProgress=40", "updateProgress=80",
                     "updateProgress=100", "updateCompletionCode=1", "updateStage=3"}));
    EXPECT_EQ(Read("/rfs/active/bin/app"), "app 2.0.0\n");
    // The unit's configuration came along, and the image's FPGA link follows the unit mode.
    EXPECT_EQ(Read("/rfs/active/var/config/zel/saved.json"), "{\"kept\":1}\n");
    EXPECT_EQ(fs::read_symlink(m_Root("/rfs/active/boot/system.bit")).string(), "lite_transmit.bit");
    EXPECT_TRUE(Exists("/tmp/script-ran"));
    EXPECT_FALSE(Exists("/rfs/md5s"));
    // The private work folder is gone.
    for (const auto& entry : fs::directory_iterator(m_Root("/tmp")))
        EXPECT_EQ(entry.path().filename().string().rfind("korvalen-update-", 0), std::string::npos)
            << entry.path();

    // A second run in the same server replaces the image the link names now.
    Image_t third;
    third.version = "3.0.0";
    third.folder = "korvalen-3.0.0";
    Accept(third);
    m_Sink.Clear();
    EXPECT_EQ(Install(), 1U);
    EXPECT_EQ(Folders(), (Lines{"korvalen-3.0.0"}));
    EXPECT_EQ(m_Sink.Changes(), (Lines{"updateStage=0", "updateCompletionCode=0", "updateProgress=20",
                                       "updateStage=1", "updateProgress=40", "updateProgress=80",
                                       "updateProgress=100", "updateCompletionCode=1", "updateStage=3"}));
}

TEST_F(ImageInstallTest, TheSameVersionGoesThroughABackupThatAFailureRestores)
{
    Build();
    Image_t same;
    same.version = "1.0.0";
    same.folder = "korvalen-1.0.0";
    same.badDigest = true;
    Accept(same);
    EXPECT_EQ(Install(), 4U);
    EXPECT_TRUE(RunningImageIntact());
    EXPECT_EQ(Folders(), (Lines{"korvalen-1.0.0"}));
    EXPECT_EQ(Value("updateCompletionCode"), "4");

    same.badDigest = false;
    Accept(same);
    EXPECT_EQ(Install(), 1U);
    EXPECT_EQ(Active(), "korvalen-1.0.0");
    EXPECT_EQ(Folders(), (Lines{"korvalen-1.0.0"}));
    EXPECT_EQ(Read("/rfs/active/bin/app"), "app 1.0.0\n");
    EXPECT_EQ(Read("/rfs/active/var/config/zel/saved.json"), "{\"kept\":1}\n");
    const Lines lines = m_Log.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l)
                            { return l.find("installing an unsigned image") != std::string::npos; }),
              2);
}

TEST_F(ImageInstallTest, AFailedInstallationLeavesTheRunningImage)
{
    Build();
    struct Case_t
    {
        const char* what;
        Image_t image;
        uint32_t code;
    };
    Image_t badDigest;
    badDigest.badDigest = true;
    Image_t corrupt;
    corrupt.corruptArchive = true;
    Image_t foreignFolder;
    foreignFolder.extraTarArgs = "-C /etc hostname";
    Image_t runningFolder;
    runningFolder.folder = "korvalen-1.0.0";
    const std::vector<Case_t> cases = {
        {"a file that does not match its digest", badDigest, 4},
        {"a corrupt image archive", corrupt, 2},
        {"a member outside the image folder", foreignFolder, 2},
        {"another version in the running folder", runningFolder, 5},
    };
    LogCapture engineLog("zel.engine");
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.what);
        Accept(c.image);
        EXPECT_EQ(Install(), c.code);
        EXPECT_TRUE(RunningImageIntact());
        EXPECT_EQ(Folders(), (Lines{"korvalen-1.0.0"}));
    }
    const Lines events = engineLog.Lines();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& l)
                            { return l.find("system event updateUpdateFailed at .0") != std::string::npos; }),
              long(cases.size()));
}

TEST_F(ImageInstallTest, MembersThatWouldLeaveTheImageFolderAreRefusedBeforeExtraction)
{
    Build();
    // A link out of the folder, then a file written through it.
    const fs::path evil = m_Scratch.Path() / "evil";
    fs::create_directories(evil / "korvalen-2.0.0");
    fs::create_symlink("../../../etc", evil / "korvalen-2.0.0/out");
    fs::create_directories(evil / "through");
    std::ofstream(evil / "through/passwd") << "owned\n";
    const std::string e = TestSupport::ShellQuoted(evil.string());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a link leaving the folder", "-C " + e + " korvalen-2.0.0/out"},
        {"an absolute name", "-P -C / " + TestSupport::ShellQuoted(evil.string() + "/through/passwd")},
        {"a name that climbs", "-P -C " + e + " korvalen-2.0.0/../through/passwd"},
    };
    Put("/etc/passwd", "root\n");
    for (const auto& [what, args] : cases)
    {
        SCOPED_TRACE(what);
        Image_t image;
        image.extraTarArgs = args;
        Accept(image);
        EXPECT_EQ(Install(), 2U);
        EXPECT_TRUE(RunningImageIntact());
        EXPECT_EQ(Folders(), (Lines{"korvalen-1.0.0"}));
    }
    EXPECT_EQ(Read("/etc/passwd"), "root\n");
}

TEST_F(ImageInstallTest, ATarKilledWhileExtractingLeavesTheRunningImage)
{
    Build();
    // tar extracts the image archive, then dies by a signal before it can report.
    fs::remove(m_Root("/bin/tar"));
    Put("/bin/tar",
        "#!/bin/sh\nif [ \"$2\" = -xzf ]; then /bin/tar \"$@\"; kill -KILL $$; fi\nexec /bin/tar \"$@\"\n");
    fs::permissions(m_Root("/bin/tar"), fs::perms::owner_all);
    Accept({});
    EXPECT_EQ(Install(), 2U);
    EXPECT_TRUE(RunningImageIntact());
    EXPECT_EQ(Folders(), (Lines{"korvalen-1.0.0"}));
    EXPECT_TRUE(m_Log.WaitForLine("ended by signal 9"));
}

TEST_F(ImageInstallTest, AStartDuringAnInstallationIsIgnored)
{
    Build();
    // tar says it has begun, then waits at the extraction until the test opens the gate.
    const std::string begun = m_Root("/tmp/tar-begun");
    const std::string gate = m_Root("/tmp/tar-gate");
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    fs::remove(m_Root("/bin/tar"));
    Put("/bin/tar", "#!/bin/sh\nif [ \"$2\" = -xzf ]; then : > " + TestSupport::ShellQuoted(begun) +
                        "; read _ < " + TestSupport::ShellQuoted(gate) + "; fi\nexec /bin/tar \"$@\"\n");
    fs::permissions(m_Root("/bin/tar"), fs::perms::owner_all);
    Accept({});
    m_Sink.Clear();
    TestSupport::RunOnManualClock(
        [&]
        {
            Op("updateStart", "1");
            for (int i = 0; i < 3000 && !fs::exists(begun); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_TRUE(fs::exists(begun));
            // The second start finds the first one's claim and leaves the installation alone.
            Op("updateStart", "2");
            EXPECT_TRUE(
                m_Log.WaitForLine("UpdateStart(): An installation is running; this start is ignored."));
            std::ofstream(gate) << "go\n";
            EXPECT_TRUE(m_Sink.WaitFor("updateStage=3"));
        });
    Engine().WaitForEvents();
    EXPECT_EQ(Active(), "korvalen-2.0.0");
    const Lines changes = m_Sink.Changes();
    EXPECT_EQ(std::count(changes.begin(), changes.end(), "updateCompletionCode=1"), 1)
        << ::testing::PrintToString(changes);
    EXPECT_EQ(std::count(changes.begin(), changes.end(), "updateStage=1"), 1);
}

TEST_F(ImageInstallTest, WithAnUpdateKeyOnlyASignedImageIsTaken)
{
    const std::string key = MakeKey("unit", true);
    const std::string other = MakeKey("other", false);
    Build();
    Image_t unsignedImage;
    MakeImage(unsignedImage);
    Upload("image.tar");
    EXPECT_EQ(Value("updateFileStatus"), "5");

    Image_t foreignKey;
    foreignKey.keyFile = other;
    MakeImage(foreignKey);
    Upload("image.tar");
    EXPECT_EQ(Value("updateFileStatus"), "5");

    Image_t tampered;
    tampered.keyFile = key;
    tampered.tamperAfterSigning = true;
    MakeImage(tampered);
    Upload("image.tar");
    EXPECT_EQ(Value("updateFileStatus"), "5");

    Image_t image;
    image.keyFile = key;
    image.script = "true\n";
    MakeImage(image);
    Upload("image.tar");
    ASSERT_EQ(Value("updateFileStatus"), "1");
    // The file changes after its check: the installation finds out before it extracts the image.
    Image_t changed = image;
    changed.keyFile = other;
    MakeImage(changed, "/mnt/upload/image.tar");
    EXPECT_EQ(Install(), 4U);
    EXPECT_TRUE(RunningImageIntact());

    MakeImage(image, "/mnt/upload/image.tar");
    EXPECT_EQ(Install(), 1U);
    EXPECT_EQ(Active(), "korvalen-2.0.0");
}
}  // namespace
}  // namespace ImageUpdateTest
