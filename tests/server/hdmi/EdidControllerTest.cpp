// EdidController on the receiver's model with a private board: the stores, the list, uploads and
// their checks, applies, deletes, the start-up restore, IS-11's ApplyEdid, and remote fetches by
// Debian's wget from a Python HTTP server. edid-decode judges what is stored and what the receiver
// holds.

#include "HdmiTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "../../support/CommandRun.h"
#include "../../support/FreePort.h"
#include "../../support/PeerProcess.h"
#include "../LogCapture.h"
#include "COp.h"
#include "EdidController.h"
#include "EdidImage.h"
#include "Process.h"

namespace
{
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using ::testing::HasSubstr;

constexpr uint32_t kEdidFlash = 0x070000;

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class EdidControllerTest : public HdmiTest::CHdmiFixture
{
protected:
    EdidControllerTest()
    {
        for (const char* folder : {"/srv/edid/default", "/srv/edid/pre-defined", "/srv/edid/copy",
                                   "/srv/edid/upload", "/mnt/upload", "/tmp"})
            fs::create_directories(QW::Path::Resolve(folder));
        Put("/srv/edid/default/default.bin", m_Default);
        Put("/srv/edid/pre-defined/1080p60.bin", m_1080p);
        Put("/srv/edid/pre-defined/2160p60-HDR.bin", m_2160p);
    }
    ~EdidControllerTest() override
    {
        m_Controller.reset();
        QW::Process::SetRunner({});
    }

    void Put(const std::string& path, const Bytes& bytes)
    {
        std::ofstream(QW::Path::Resolve(path), std::ios::binary) << Text(bytes);
    }
    bool Exists(const std::string& path) { return fs::exists(QW::Path::Resolve(path)); }
    Bytes Read(const std::string& path)
    {
        const std::string text = TestSupport::ReadWhole(QW::Path::Resolve(path));
        return Bytes(text.begin(), text.end());
    }

    void Start(bool encoder = true)
    {
        MakeUnit(encoder);
        Engine().WaitForEvents();
        m_Controller = TestSupport::RunOnManualClock(
            [this]
            {
                return std::make_unique<EdidController>(ZEL::COid(".1"), *m_Server, m_Schedule, *m_Receiver,
                                                        *m_Transmitter);
            });
        RunDue();
    }

    static std::string Row(uint32_t group, const std::string& name)
    {
        return (ZEL::COid(".1") + ZEL::COid(group) + ZEL::COid::Str2Oid(name, false)).OidStr();
    }
    std::string Column(const std::string& column, const std::string& row) { return Value("edidinfolist" + column, row); }
    // The names listed in a group, in list order.
    std::vector<std::string> Listed(uint32_t group)
    {
        ZEL::CParam names(ZEL::CParam::PT_LIST);
        names.Append(ZEL::CParam("EdidInfoList"));
        const ZEL::CRet ret = Engine().ReadTables("test", names, ZEL::COid(".1"));
        const ZEL::CParam& rows = ret.Val()["EdidInfoList"];
        std::vector<std::string> listed;
        for (size_t i = 0; i < rows.Length(); ++i)
        {
            if (ZEL::COid(rows.GetKey(i)).GetDigitL(1) == group)
                listed.push_back(rows[i]["edidinfolistFileName"].ToString(""));
        }
        return listed;
    }

    void Op(const std::string& label, const std::string& value)
    {
        Engine().Transact("test", {ZEL::COp(label, ZEL::COid(".1"), ZEL::CParam(value))});
        RunDue();
    }
    // A file the framework's upload stored and announced.
    std::string Upload(const std::string& name, const Bytes& bytes, const std::string& path = "")
    {
        const std::string stored = path.empty() ? "/mnt/upload/" + name : path;
        if (!stored.empty())
            Put(stored, bytes);
        const ZEL::COid row = ZEL::COid::Str2Oid("Edid", false);
        Engine().UpdateVar("uploadFilePath", row, stored);
        Engine().UpdateVar("uploadFileName", row, name);
        Engine().Transact("test", {ZEL::COp("uploadProcessFile", row, ZEL::CParam("1"))});
        RunDue();
        return Value("uploadFileStatus", row.OidStr());
    }

    // The EDID the receiver's flash holds, as long as the given one.
    Bytes Held(size_t length) { return m_ReceiverChip.FlashBytes(kEdidFlash, length); }
    size_t Programs() const
    {
        return size_t(std::count_if(m_ReceiverChip.FlashOps().begin(), m_ReceiverChip.FlashOps().end(),
                                    [](const CLtFlashChip::FlashOp_t& op)
                                    { return op.kind == CLtFlashChip::FlashOp_t::Program && op.address == kEdidFlash; }));
    }

    // edid-decode's verdict on bytes, with what the list shows of them.
    void ExpectDecodes(const Bytes& bytes, const std::string& row)
    {
        Put("/tmp/decode.bin", bytes);
        const TestSupport::CommandResult decoded = TestSupport::RunCommand(
            {"edid-decode", "--check", QW::Path::Resolve("/tmp/decode.bin")}, QW::Path::Resolve("/tmp"));
        EXPECT_EQ(decoded.status, 0) << decoded.out << decoded.err;
        EXPECT_THAT(decoded.out, HasSubstr("EDID conformity: PASS"));
        EXPECT_THAT(decoded.out, HasSubstr("Manufacturer: " + Column("ManufacturerName", row)));
        EXPECT_THAT(decoded.out,
                    HasSubstr("Model: " + std::to_string(std::stoul(Column("ProductCode", row), nullptr, 16))));
        const std::string format = Column("VideoFormat", row);
        EXPECT_THAT(decoded.out, HasSubstr("DTD 1:  " + format.substr(0, format.find('p'))));
    }

    Bytes m_Default = EdidImage::Build(EdidImage::DefaultContent());
    Bytes m_1080p = EdidImage::Build(EdidImage::Content1080p60());
    Bytes m_2160p = EdidImage::Build(EdidImage::Content2160p60Hdr());
    LogCapture m_Log{"kvz.edidController"};
    std::unique_ptr<EdidController> m_Controller;
};

TEST_F(EdidControllerTest, AFirstStartListsEveryStoreAndWritesTheDefaultOnce)
{
    Put("/srv/edid/copy/old.bin", m_1080p);
    Put("/srv/edid/upload/notes.txt", m_1080p);
    Start();
    EXPECT_EQ(Listed(EDID_GROUP_DEFAULT), (std::vector<std::string>{"default"}));
    EXPECT_EQ(Listed(EDID_GROUP_PRE_DEFINED), (std::vector<std::string>{"1080p60", "2160p60-HDR"}));
    EXPECT_TRUE(Listed(EDID_GROUP_COPY).empty()) << "the copy store keeps only the last applied EDID";
    EXPECT_FALSE(Exists("/srv/edid/copy/old.bin"));
    EXPECT_TRUE(Listed(EDID_GROUP_UPLOAD).empty());

    const std::string hdr = Row(EDID_GROUP_PRE_DEFINED, "2160p60-HDR");
    EXPECT_EQ(Column("ManufacturerName", hdr), "KVZ");
    EXPECT_EQ(Column("ProductCode", hdr), "2160");
    EXPECT_EQ(Column("VideoFormat", hdr), "3840x2160p 60Hz");
    EXPECT_EQ(Column("AudioInfo", hdr), "LPCM 2ch");
    EXPECT_EQ(Column("ProductName", hdr), "KVZ 2160P60");
    EXPECT_EQ(Column("HdrSupport", hdr), "HDR");
    EXPECT_EQ(Column("HdrSupport", Row(EDID_GROUP_PRE_DEFINED, "1080p60")), "Non-HDR");

    EXPECT_EQ(Value("edidLastAppliedEdid"), Row(EDID_GROUP_DEFAULT, "default"));
    EXPECT_EQ(Value("edidHandleEventState"), "3");
    EXPECT_EQ(Value("edidUpdateFlag"), "1");
    EXPECT_EQ(Held(256), m_Default);
    EXPECT_EQ(Programs(), 1u);
    const std::pair<const char*, std::string> stored[] = {
        {"/srv/edid/default/default.bin", Row(EDID_GROUP_DEFAULT, "default")},
        {"/srv/edid/pre-defined/1080p60.bin", Row(EDID_GROUP_PRE_DEFINED, "1080p60")},
        {"/srv/edid/pre-defined/2160p60-HDR.bin", hdr},
    };
    for (const auto& [path, row] : stored)
        ExpectDecodes(Read(path), row);
    ExpectDecodes(Held(256), Row(EDID_GROUP_DEFAULT, "default"));
}

TEST_F(EdidControllerTest, ALaterStartReappliesOnlyWhenTheReceiverHoldsAnotherListedEdid)
{
    struct Case
    {
        const char* what;
        Bytes held;
        std::string last;
        size_t programs;
    } cases[] = {
        {"the receiver holds the last applied EDID", m_2160p, "pre-defined/2160p60-HDR", 0},
        {"the receiver holds another EDID", m_1080p, "pre-defined/2160p60-HDR", 1},
        {"the last applied row is no longer listed", m_1080p, "upload/gone", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Put("/tmp/held.bin", c.held);
        ASSERT_TRUE(TestSupport::RunOnManualClock([this] { return m_Receiver->UpdateEdid("/tmp/held.bin"); }));
        const size_t before = Programs();
        const uint32_t group = c.last.rfind("pre-defined", 0) == 0 ? EDID_GROUP_PRE_DEFINED : EDID_GROUP_UPLOAD;
        const std::string last = Row(group, c.last.substr(c.last.find('/') + 1));
        Engine().UpdateVar("edidLastAppliedEdid", ".1", last);
        Start();
        EXPECT_EQ(Programs() - before, c.programs);
        EXPECT_EQ(Value("edidLastAppliedEdid"), last);
        if (c.programs == 1)
        {
            EXPECT_THAT(m_Log.Lines(), ::testing::Contains("DEBUG Edid changed, reapply"));
            EXPECT_EQ(Held(256), m_2160p);
        }
        m_Controller.reset();
    }
}

TEST_F(EdidControllerTest, UploadsAreCheckedStoredAndListed)
{
    Start();
    Bytes oneBlockCountsOne(m_1080p.begin(), m_1080p.begin() + 128);
    oneBlockCountsOne[126] = 1;
    EdidImage::FixChecksums(oneBlockCountsOne);
    Bytes twoBlocksCountTwo = m_1080p;
    twoBlocksCountTwo[126] = 2;
    EdidImage::FixChecksums(twoBlocksCountTwo);
    Bytes longer = m_1080p;
    longer.resize(129);
    Bytes badSum = m_1080p;
    badSum[255] ^= 1;
    Bytes badHeader = m_1080p;
    badHeader[7] = 0xFF;
    EdidImage::FixChecksums(badHeader);
    struct Case
    {
        const char* what;
        Bytes bytes;
    } invalid[] = {
        {"128 bytes counting one extension", oneBlockCountsOne},
        {"256 bytes counting two extensions", twoBlocksCountTwo},
        {"129 bytes", longer},
        {"a wrong checksum of the extension", badSum},
        {"a wrong header", badHeader},
        {"nothing", {}},
    };
    for (const Case& c : invalid)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Upload("bad.bin", c.bytes), "4");
        EXPECT_FALSE(Exists("/mnt/upload/bad.bin"));
        EXPECT_TRUE(Listed(EDID_GROUP_UPLOAD).empty());
    }

    // A valid one is stored under its name less the extension, always as ".bin".
    EXPECT_EQ(Upload("monitor.dat", m_2160p), "1");
    EXPECT_FALSE(Exists("/mnt/upload/monitor.dat"));
    EXPECT_EQ(Read("/srv/edid/upload/monitor.bin"), m_2160p);
    const std::string row = Row(EDID_GROUP_UPLOAD, "monitor");
    EXPECT_EQ(Listed(EDID_GROUP_UPLOAD), (std::vector<std::string>{"monitor"}));
    EXPECT_EQ(Column("ProductCode", row), "2160");
    EXPECT_EQ(Column("VideoFormat", row), "3840x2160p 60Hz");
    EXPECT_EQ(Column("HdrSupport", row), "HDR");
    ExpectDecodes(Read("/srv/edid/upload/monitor.bin"), row);

    // A second of that name is deleted; the first stays.
    EXPECT_EQ(Upload("monitor.bin", m_1080p), "8");
    EXPECT_FALSE(Exists("/mnt/upload/monitor.bin"));
    EXPECT_EQ(Read("/srv/edid/upload/monitor.bin"), m_2160p);

    // A one-block EDID, and one whose sparse extension sums to less than 256 before its checksum.
    Bytes oneBlock(m_1080p.begin(), m_1080p.begin() + 128);
    oneBlock[126] = 0;
    EdidImage::FixChecksums(oneBlock);
    EXPECT_EQ(Upload("one.bin", oneBlock), "1");
    EXPECT_EQ(Column("AudioInfo", Row(EDID_GROUP_UPLOAD, "one")), "--");
    Bytes sparse = m_1080p;
    std::fill(sparse.begin() + 128, sparse.end(), 0);
    sparse[128] = 0x02;
    sparse[129] = 0x03;
    sparse[130] = 0x04;
    EdidImage::FixChecksums(sparse);
    ASSERT_EQ(sparse[255], 256 - 9);
    EXPECT_EQ(Upload("sparse.bin", sparse), "1");
    EXPECT_EQ(Listed(EDID_GROUP_UPLOAD), (std::vector<std::string>{"monitor", "one", "sparse"}));
}

TEST_F(EdidControllerTest, AnUploadOutsideTheUploadFolderOrWithoutAFileIsRefusedAndLeftAlone)
{
    Start();
    Put("/srv/edid/pre-defined/spare.bin", m_1080p);
    EXPECT_EQ(Upload("spare.bin", m_1080p, "/mnt/upload/../../srv/edid/pre-defined/spare.bin"), "3");
    EXPECT_TRUE(Exists("/srv/edid/pre-defined/spare.bin"));
    EXPECT_EQ(Upload("spare.bin", m_1080p, "/srv/edid/pre-defined/spare.bin"), "3");
    EXPECT_TRUE(Exists("/srv/edid/pre-defined/spare.bin"));
    EXPECT_TRUE(Listed(EDID_GROUP_UPLOAD).empty());

    const ZEL::COid uploadRow = ZEL::COid::Str2Oid("Edid", false);
    Engine().UpdateVar("uploadFilePath", uploadRow, "");
    Engine().Transact("test", {ZEL::COp("uploadProcessFile", uploadRow, ZEL::CParam("1"))});
    RunDue();
    EXPECT_EQ(Value("uploadFileStatus", uploadRow.OidStr()), "3");
    EXPECT_THAT(m_Log.Lines(), ::testing::Contains("ERROR ValidateEdidFile(): File path is empty"));

    // A link planted in the upload folder is not followed.
    fs::create_symlink(QW::Path::Resolve("/srv/edid/pre-defined/spare.bin"), QW::Path::Resolve("/mnt/upload/link.bin"));
    Engine().UpdateVar("uploadFilePath", uploadRow, "/mnt/upload/link.bin");
    Engine().UpdateVar("uploadFileName", uploadRow, "link.bin");
    Engine().Transact("test", {ZEL::COp("uploadProcessFile", uploadRow, ZEL::CParam("1"))});
    RunDue();
    EXPECT_EQ(Value("uploadFileStatus", uploadRow.OidStr()), "5");
    EXPECT_FALSE(fs::is_symlink(QW::Path::Resolve("/mnt/upload/link.bin")));
    EXPECT_TRUE(Exists("/srv/edid/pre-defined/spare.bin"));
    EXPECT_TRUE(Listed(EDID_GROUP_UPLOAD).empty());
}

TEST_F(EdidControllerTest, ApplyWritesTheRowIntoTheReceiverAndARefusalRestoresTheDefault)
{
    Start();
    Op("edidApplyEdid", Row(EDID_GROUP_PRE_DEFINED, "2160p60-HDR"));
    EXPECT_EQ(Value("edidHandleEventState"), "3");
    EXPECT_EQ(Value("edidLastAppliedEdid"), Row(EDID_GROUP_PRE_DEFINED, "2160p60-HDR"));
    EXPECT_EQ(Held(256), m_2160p);
    ExpectDecodes(Held(256), Row(EDID_GROUP_PRE_DEFINED, "2160p60-HDR"));

    // The receiver refuses a listed EDID whose file went: the default comes back.
    fs::remove(QW::Path::Resolve("/srv/edid/pre-defined/1080p60.bin"));
    Op("edidApplyEdid", Row(EDID_GROUP_PRE_DEFINED, "1080p60"));
    EXPECT_THAT(m_Log.Lines(), ::testing::Contains("ERROR HandleApplyEdid(): Edid Apply fail, restore default edid."));
    EXPECT_EQ(Value("edidLastAppliedEdid"), Row(EDID_GROUP_DEFAULT, "default"));
    EXPECT_EQ(Value("edidHandleEventState"), "3");
    EXPECT_EQ(Held(256), m_Default);

    struct Case
    {
        std::string row;
        const char* line;
    } refused[] = {
        {".1.7.65", "ERROR HandleApplyEdid(): Edid's inst invalid, apply fail"},
        {Row(EDID_GROUP_UPLOAD, "absent"), "ERROR HandleApplyEdid(): Edid file not exist, apply fail"},
    };
    for (const Case& c : refused)
    {
        const size_t programs = Programs();
        Op("edidApplyEdid", c.row);
        EXPECT_EQ(m_Log.Lines().back(), c.line);
        EXPECT_EQ(Value("edidHandleEventState"), "2");
        EXPECT_EQ(Programs(), programs);
    }

    // When the default cannot be written either, nothing is said to be applied.
    fs::remove(QW::Path::Resolve("/srv/edid/default/default.bin"));
    Op("edidApplyEdid", Row(EDID_GROUP_DEFAULT, "default"));
    EXPECT_THAT(m_Log.Lines(), ::testing::Contains("ERROR RestoreDefaultEdid(): Restore default edid fail, need reboot."));
    EXPECT_EQ(Value("edidLastAppliedEdid"), "");
    EXPECT_EQ(Value("edidHandleEventState"), "2");
}

TEST_F(EdidControllerTest, OnlyUploadedRowsAreDeletedAndDeletingTheAppliedOneRestoresTheDefault)
{
    Start();
    Op("edidDeleteEdid", Row(EDID_GROUP_PRE_DEFINED, "1080p60"));
    EXPECT_EQ(m_Log.Lines().back(), "ERROR HandleDeleteEdid(): Wrong edid path selected.");
    EXPECT_EQ(Value("edidHandleEventState"), "2");
    EXPECT_TRUE(Exists("/srv/edid/pre-defined/1080p60.bin"));
    EXPECT_EQ(Listed(EDID_GROUP_PRE_DEFINED).size(), 2u);

    ASSERT_EQ(Upload("a b.bin", m_2160p), "1");
    EXPECT_TRUE(Exists("/srv/edid/upload/a_b.bin")) << "stored under a name the store can hold";
    ASSERT_EQ(Upload("spare.bin", m_1080p), "1");
    Op("edidApplyEdid", Row(EDID_GROUP_UPLOAD, "a b"));
    EXPECT_EQ(Held(256), m_2160p) << "the row's file is found under its stored name";
    Op("edidDeleteEdid", Row(EDID_GROUP_UPLOAD, "spare"));
    EXPECT_EQ(Value("edidHandleEventState"), "3");
    EXPECT_FALSE(Exists("/srv/edid/upload/spare.bin"));
    EXPECT_EQ(Value("edidLastAppliedEdid"), Row(EDID_GROUP_UPLOAD, "a b"));

    Op("edidDeleteEdid", Row(EDID_GROUP_UPLOAD, "a b"));
    EXPECT_THAT(m_Log.Lines(),
                ::testing::Contains("DEBUG HandleDeleteEdid(): Last apply edid was deleted, restore default edid."));
    EXPECT_FALSE(Exists("/srv/edid/upload/a_b.bin"));
    EXPECT_TRUE(Listed(EDID_GROUP_UPLOAD).empty());
    EXPECT_EQ(Value("edidLastAppliedEdid"), Row(EDID_GROUP_DEFAULT, "default"));
    EXPECT_EQ(Held(256), m_Default);
}

TEST_F(EdidControllerTest, ADecoderTakesNoApplyOrDeleteAndListsNothingButStillRestoresTheDefault)
{
    Start(false);
    EXPECT_TRUE(Listed(EDID_GROUP_DEFAULT).empty());
    EXPECT_TRUE(Listed(EDID_GROUP_PRE_DEFINED).empty());
    EXPECT_EQ(Held(256), m_Default);
    EXPECT_EQ(Value("edidLastAppliedEdid"), Row(EDID_GROUP_DEFAULT, "default"));
    const size_t programs = Programs();
    for (const char* label : {"edidApplyEdid", "edidDeleteEdid"})
    {
        Op(label, Row(EDID_GROUP_PRE_DEFINED, "1080p60"));
        EXPECT_THAT(m_Log.Lines(),
                    ::testing::Contains(std::string("ERROR ExecuteOp() No handler registered for op: ") + label));
    }
    EXPECT_EQ(Programs(), programs);
    EXPECT_TRUE(Exists("/srv/edid/pre-defined/1080p60.bin"));
}

TEST_F(EdidControllerTest, ApplyEdidCopiesListsAndWritesTheFileOnTheCallersThread)
{
    Start();
    fs::create_directories(QW::Path::Resolve("/tmp/is11"));
    Put("/tmp/is11/display.bin", m_2160p);
    EXPECT_TRUE(TestSupport::RunOnManualClock([this] { return m_Controller->ApplyEdid("/tmp/is11/display.bin"); }));
    const std::string row = Row(EDID_GROUP_COPY, "display");
    EXPECT_EQ(Read("/srv/edid/copy/display.bin"), m_2160p);
    EXPECT_EQ(Column("ProductCode", row), "2160");
    EXPECT_EQ(Value("edidLastAppliedEdid"), row);
    EXPECT_EQ(Value("edidHandleEventState"), "3");
    EXPECT_EQ(Held(256), m_2160p);

    // Its own copy is applied again as it stands.
    EXPECT_TRUE(TestSupport::RunOnManualClock([this] { return m_Controller->ApplyEdid("/srv/edid/copy/display.bin"); }));
    EXPECT_EQ(Listed(EDID_GROUP_COPY), (std::vector<std::string>{"display"}));

    Bytes invalid = m_1080p;
    invalid[0] = 1;
    Put("/tmp/is11/bad.bin", invalid);
    const size_t programs = Programs();
    for (const char* path : {"", "/tmp/is11/missing.bin", "/tmp/is11/bad.bin"})
        EXPECT_FALSE(TestSupport::RunOnManualClock([this, path] { return m_Controller->ApplyEdid(path); })) << path;
    EXPECT_EQ(Programs(), programs);
    EXPECT_FALSE(Exists("/srv/edid/copy/bad.bin"));
    EXPECT_EQ(Value("edidLastAppliedEdid"), row);
}

// Fetches with the host's wget (linked into the board) from python3's HTTP server on loopback.
class EdidFetchTest : public EdidControllerTest
{
protected:
    EdidFetchTest()
    {
        fs::create_directories(QW::Path::Resolve("/usr/bin"));
        fs::create_symlink("/usr/bin/wget", QW::Path::Resolve("/usr/bin/wget"));
        QW::Process::SetRunner(
            [this](const std::vector<std::string>& argv, const QW::Process::Options& options)
            {
                {
                    std::lock_guard<std::mutex> lock(m_Mutex);
                    m_Started.push_back(argv);
                }
                return QW::Process::RunProgram(argv, options);
            });
        m_Served = QW::Path::Resolve("/tmp/served");
        fs::create_directories(m_Served);
        m_Port = TestSupport::FreePort();
        m_Http.Start({"/usr/bin/python3", "-m", "http.server", std::to_string(m_Port), "--bind", "127.0.0.1",
                      "--directory", m_Served},
                     QW::Path::Resolve("/tmp/http.log"));
        WaitForServer();
    }
    ~EdidFetchTest() override
    {
        m_Controller.reset();
        QW::Process::SetRunner({});
    }
    void Serve(const std::string& path, const Bytes& bytes)
    {
        fs::create_directories(fs::path(m_Served + path).parent_path());
        std::ofstream(m_Served + path, std::ios::binary) << Text(bytes);
    }
    void WaitForServer()
    {
        for (int attempt = 0; attempt < 1000; ++attempt)
        {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(m_Port);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            ::close(fd);
            if (up)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "the HTTP server does not answer: " << m_Http.Output();
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_Port); }
    std::vector<std::vector<std::string>> Started()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Started;
    }
    // Waits, running the clock for the receiver's waits, until the log holds the line.
    bool WaitForLine(const std::string& line, size_t count = 1)
    {
        return TestSupport::RunOnManualClock([&] { return m_Log.WaitForLine(line, count); });
    }
    size_t Count(const std::string& part)
    {
        const std::vector<std::string> lines = m_Log.Lines();
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return line.find(part) != std::string::npos; }));
    }

    std::mutex m_Mutex;
    std::vector<std::vector<std::string>> m_Started;
    std::string m_Served;
    uint16_t m_Port = 0;
    TestSupport::CPeerProcess m_Http;
};

TEST_F(EdidFetchTest, TwoAlternativesRunTwoDownloadsAndOnlyTheFirstToFinishIsListedAndApplied)
{
    Serve("/one/edid.bin", m_2160p);
    Serve("/two/edid.bin", m_2160p);
    Start();
    Op("edidRemoteFtpPath", Base() + "/{one,,two}/edid.bin");
    ASSERT_TRUE(WaitForLine("Edid Apply success."));
    // Both downloads have ended once both requests are answered and no part file is left.
    const auto answered = [this]
    {
        const std::string requests = m_Http.Output();
        return requests.find("GET /one/edid.bin") != std::string::npos &&
               requests.find("GET /two/edid.bin") != std::string::npos &&
               fs::is_empty(QW::Path::Resolve("/mnt/upload"));
    };
    for (int i = 0; i < 1000 && !answered(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    m_Controller.reset();
    EXPECT_EQ(Started().size(), 2u);
    for (const auto& argv : Started())
    {
        ASSERT_GE(argv.size(), 3u);
        EXPECT_EQ(argv.front(), "/usr/bin/wget");
        EXPECT_EQ(argv[argv.size() - 2], "--");
        EXPECT_THAT(argv, ::testing::Contains("--tries=1"));
        EXPECT_THAT(argv, ::testing::Contains("--timeout=10"));
    }
    EXPECT_EQ(Count("Edid Apply success."), 1u);
    EXPECT_EQ(Listed(EDID_GROUP_UPLOAD), (std::vector<std::string>{"edid"}));
    EXPECT_EQ(Value("edidLastAppliedEdid"), Row(EDID_GROUP_UPLOAD, "edid"));
    EXPECT_EQ(Read("/srv/edid/upload/edid.bin"), m_2160p);
    EXPECT_EQ(Held(256), m_2160p);
    EXPECT_TRUE(fs::is_empty(QW::Path::Resolve("/mnt/upload")));
    const std::string requests = m_Http.Output();
    EXPECT_THAT(requests, HasSubstr("GET /one/edid.bin"));
    EXPECT_THAT(requests, HasSubstr("GET /two/edid.bin"));
}

TEST_F(EdidFetchTest, AFailedDownloadIsLoggedAndAFetchedNameAlreadyStoredAppliesTheStoredOne)
{
    Start();
    Op("edidRemoteFtpPath", Base() + "/missing/edid.bin");
    ASSERT_TRUE(WaitForLine("Get the remote ftp file failed."));
    EXPECT_TRUE(Listed(EDID_GROUP_UPLOAD).empty());

    ASSERT_EQ(Upload("stored.bin", m_1080p), "1");
    Serve("/a/stored.bin", m_2160p);
    Op("edidRemoteFtpPath", Base() + "/a/stored.bin");
    ASSERT_TRUE(WaitForLine("Edid Apply success."));
    EXPECT_EQ(Held(256), m_1080p);
    EXPECT_EQ(Read("/srv/edid/upload/stored.bin"), m_1080p);
    EXPECT_EQ(Value("edidLastAppliedEdid"), Row(EDID_GROUP_UPLOAD, "stored"));
}

TEST_F(EdidFetchTest, AddressesWithoutAFileStartNothingAndTheLogNeverShowsAPassword)
{
    Start();
    for (const std::string& text : {std::string(""), Base() + "/", Base() + "/{}/edid.bin", Base() + "/a/.."})
    {
        Op("edidRemoteFtpPath", text);
    }
    Serve("/p/edid.bin", m_1080p);
    Op("edidRemoteFtpPath", "http://user:s3cret@127.0.0.1:" + std::to_string(m_Port) + "/p/edid.bin");
    ASSERT_TRUE(WaitForLine("Edid Apply success."));
    EXPECT_EQ(Started().size(), 1u);
    EXPECT_THAT(m_Log.Lines(), ::testing::Contains(HasSubstr("cmd: /usr/bin/wget")));
    for (const std::string& line : m_Log.Lines())
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_THAT(m_Log.Lines(), ::testing::Contains(HasSubstr("http://***@127.0.0.1:")));
    // The credentials reach wget in its private settings file, never on its command line.
    const std::vector<std::vector<std::string>> started = Started();
    ASSERT_EQ(started.size(), 1u);
    for (const std::string& arg : started.front())
        EXPECT_EQ(arg.find("s3cret"), std::string::npos) << arg;
    EXPECT_THAT(started.front()[1], HasSubstr("--config="));
    for (const auto& entry : fs::directory_iterator(QW::Path::Resolve("/tmp")))
        EXPECT_EQ(entry.path().filename().string().rfind("korvalen-edid-", 0), std::string::npos) << entry.path();
}
}  // namespace

namespace
{
// A server that takes the connection and never answers: the download waits until it is stopped.
TEST_F(EdidFetchTest, AControllerDestroyedWhileItDownloadsStopsTheDownloadAndGoes)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    Start();
    Op("edidRemoteFtpPath", "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/{a,b}/edid.bin");
    ASSERT_TRUE(m_Log.WaitForLine("cmd: ", 2));
    m_Controller.reset();
    ::close(listener);
    EXPECT_EQ(Count("Get the remote ftp file failed."), 0u);
    EXPECT_TRUE(fs::is_empty(QW::Path::Resolve("/mnt/upload"))) << "no part file is left";
}
}  // namespace
