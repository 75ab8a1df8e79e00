#include "ImageUpdateTestSupport.h"

#include "Process.h"

#include <algorithm>

namespace ImageUpdateTest
{
namespace
{
using Lines = std::vector<std::string>;

bool Logged(const LogCapture& log, const std::string& part)
{
    const Lines lines = log.Lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

TEST_F(ImageUpdateFixture, PublishesTheRunningImageAtConstruction)
{
    Build();
    EXPECT_EQ(Value("updateCurrentVersion"), "1.0.0");
    EXPECT_EQ(Value("updateProductId"), "KORVALEN-LITE");
    // The edition's product id is published as its model's.
    EXPECT_EQ(Value("updateSoftwareProductId"), "K-TRV-4");
    m_Update.reset();

    // Without "Unit" in the unit information the software's id is the unit's too.
    Put("/rfs/korvalen-1.0.0/etc/unitinfo.json", R"({"Other":{}})");
    Build();
    EXPECT_EQ(Value("updateProductId"), "K-TRV-4");
}

TEST_F(ImageUpdateFixture, CheckTellsUpdateImagesFromEverythingElse)
{
    Build();
    // An image of its version block alone.
    const auto versionOnly = [&](const std::string& block)
    {
        const fs::path folder = m_Scratch.Path() / "version-only";
        fs::create_directories(folder);
        std::ofstream(folder / "version") << block;
        Host("tar -cf " + TestSupport::ShellQuoted(m_Root("/mnt/upload/upload-1")) + " -C " +
             TestSupport::ShellQuoted(folder.string()) + " version");
    };
    struct Case_t
    {
        const char* what;
        std::function<void()> make;
        const char* status;
        const char* version;
        const char* product;
    };
    const std::vector<Case_t> cases = {
        {"an update image", [&] { MakeImage({}); }, "1", "2.0.0", "KORVALEN-LITE"},
        {"not a tar", [&] { Put("/mnt/upload/upload-1", "version=2.0.0\n"); }, "5", "none", "none"},
        {"no version member",
         [&] {
             Host("tar -cf " + TestSupport::ShellQuoted(m_Root("/mnt/upload/upload-1")) +
                  " -C /etc hostname");
         },
         "5", "none", "none"},
        {"no productId",
         [&]
         {
             Image_t i;
             i.productId = "";
             MakeImage(i);
         },
         "5", "none", "none"},
        {"another product",
         [&]
         {
             Image_t i;
             i.productId = "K-TRV-4D";
             MakeImage(i);
         },
         "4", "none", "none"},
        {"a folder name that climbs",
         [&] { versionOnly("version=2\nproductId=KORVALEN-LITE\nkorvalenDir=..\n"); }, "5", "none", "none"},
        {"the link's own name as folder",
         [&] { versionOnly("version=2\nproductId=KORVALEN-LITE\nkorvalenDir=active\n"); }, "5", "none",
         "none"},
        {"a folder in a folder",
         [&] { versionOnly("version=2\nproductId=KORVALEN-LITE\nkorvalenDir=a/b\n"); }, "5", "none", "none"},
        {"no image archive", [&] { versionOnly("version=2\nproductId=KORVALEN-LITE\nkorvalenDir=k2\n"); },
         "5", "none", "none"},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.make();
        Upload("image.tar");
        EXPECT_EQ(Value("updateFileStatus"), c.status);
        EXPECT_EQ(UploadStatus(), c.status);
        EXPECT_EQ(Value("updateUploadVersion"), c.version);
        EXPECT_EQ(Value("updateUploadProduct"), c.product);
        // The file bears the name the client gave it; a refused one is gone.
        EXPECT_FALSE(Exists("/mnt/upload/upload-1"));
        EXPECT_EQ(Exists("/mnt/upload/image.tar"), std::string(c.status) == "1");
        EXPECT_EQ(m_Update->UpdateFilePath(), "/mnt/upload/image.tar");
    }
    // With the check switched off any product passes; an empty one still does not.
    Op("updateValidateState", "2");
    EXPECT_EQ(m_Update->GetVolatileVal("updateValidateState", ZEL::COid(".0"), Engine()).ToString(""), "2");
    EXPECT_TRUE(m_Update->GetVolatileVal("updateStage", ZEL::COid(".0"), Engine()).IsNull());
    Image_t foreign;
    foreign.productId = "K-TRV-4D";
    MakeImage(foreign);
    Upload("image.tar");
    EXPECT_EQ(Value("updateFileStatus"), "1");
    // A delete on request.
    Op("updateDeleteFile", "1");
    EXPECT_EQ(Value("updateFileStatus"), "2");
    EXPECT_EQ(Value("updateUploadVersion"), "none");
    EXPECT_EQ(Value("updateShutdownRequired"), "2");
    EXPECT_FALSE(Exists("/mnt/upload/image.tar"));
}

TEST_F(ImageUpdateFixture, OnlyFilesOfTheUploadFolderAreTakenAndNamesStayInIt)
{
    Build();
    Put("/etc/passwd", "root:x:0:0\n");
    MakeImage({}, "/srv/image.tar");
    fs::create_symlink(m_Root("/srv/image.tar"), m_Root("/mnt/upload/linked"));
    for (const char* path :
         {"/etc/passwd", "/mnt/upload/../etc/passwd", "/mnt/upload/linked", "/mnt/upload/missing", ""})
    {
        SCOPED_TRACE(path);
        Upload("passwd", path);
        EXPECT_EQ(Value("updateFileStatus"), "3");
        EXPECT_EQ(UploadStatus(), "3");
    }
    EXPECT_EQ(Read("/etc/passwd"), "root:x:0:0\n");
    EXPECT_TRUE(Exists("/mnt/upload/linked"));
    EXPECT_TRUE(Exists("/srv/image.tar"));

    // A client's name counts by its last component, in the upload folder.
    for (const auto& [name, stored] : std::vector<std::pair<std::string, std::string>>{
             {"../../etc/passwd", "/mnt/upload/passwd"},
             {"dir\\my image;1.tar", "/mnt/upload/my_image_1.tar"},
             {"..", "/mnt/upload/_"}})
    {
        SCOPED_TRACE(name);
        MakeImage({});
        Upload(name);
        EXPECT_EQ(m_Update->UpdateFilePath(), stored);
        EXPECT_EQ(Value("updateFileStatus"), "1");
        EXPECT_TRUE(Exists(stored));
    }
    EXPECT_EQ(Read("/etc/passwd"), "root:x:0:0\n");
}

TEST_F(ImageUpdateFixture, OnlyAProcessFileOfOneStartsACheck)
{
    Build();
    MakeImage({});
    const ZEL::COid inst = ZEL::COid::Str2Oid("ImageUpdate");
    Engine().UpdateVar("uploadFileName", inst, "image.tar");
    Engine().UpdateVar("uploadFilePath", inst, "/mnt/upload/upload-1");
    for (const char* value : {"0", "2", "01", "true"})
        m_Update->HandleEvent("uploadProcessFile", inst, "", value, ZEL::CParam(value));
    m_Update->HandleEvent("uploadFileName", inst, "", "1", ZEL::CParam("1"));
    EXPECT_TRUE(Exists("/mnt/upload/upload-1"));
    EXPECT_EQ(Value("updateFileStatus"), "0");
    m_Update->HandleEvent("uploadProcessFile", inst, "", "1", ZEL::CParam("1"));
    EXPECT_EQ(Value("updateFileStatus"), "1");
}

TEST_F(ImageUpdateFixture, OperationsAreDispatchedByTheirExactLabel)
{
    Build();
    QW::Process::CRecordingRunner runner;
    Op("UpdateStart", "1");
    EXPECT_TRUE(Logged(m_Log, "ERROR ExecuteOp() No handler registered for op. UpdateStart"));
    for (const char* value : {"0", "3", "x"})
    {
        Op("updateStart", value);
        EXPECT_TRUE(Logged(m_Log, std::string("ERROR UpdateStart(): Unknown enum value, ") +
                                      (value[0] == 'x' ? "0" : value)));
    }
    EXPECT_TRUE(runner.Calls().empty());

    Op("updateRebootUnit", "");
    Op("updateShutdownUnit", "7");
    Op("updateHardCycleUnit", "1");
    const std::string reboot = QW::Path::Resolve("/usr/sbin/reboot.sh") + "&";
    EXPECT_EQ(runner.ShellLines(),
              (Lines{reboot, "systemctl poweroff&", "rtcwake --seconds=30", "systemctl poweroff&"}));
    // A shell that cannot start is logged; the power-off of a cycle still follows.
    runner.Clear();
    runner.Script({QW::Process::kCannotStart, 0});
    Op("updateHardCycleUnit", "1");
    EXPECT_EQ(runner.ShellLines(), (Lines{"rtcwake --seconds=30", "systemctl poweroff&"}));
    EXPECT_TRUE(Logged(m_Log, "WARN SetWakeTimer(): system() call failed."));
}

TEST_F(ImageUpdateFixture, UpdateStartOfOneOrTwoRunsOneInstallation)
{
    Build();
    for (const char* value : {"1", "2"})
    {
        SCOPED_TRACE(value);
        m_Sink.Clear();
        // No file was checked: the run ends at once with its code.
        Op("updateStart", value);
        ASSERT_TRUE(m_Sink.WaitFor("updateStage=3"));
        EXPECT_EQ(Value("updateCompletionCode"), "2");
        // The first run starts from the defaults, which equal its first values.
        const Lines first = {"updateCompletionCode=2", "updateStage=3"};
        const Lines again = {"updateStage=0", "updateCompletionCode=0", "updateCompletionCode=2",
                             "updateStage=3"};
        EXPECT_EQ(m_Sink.Changes(), value[0] == '1' ? first : again);
    }
}
}  // namespace
}  // namespace ImageUpdateTest
