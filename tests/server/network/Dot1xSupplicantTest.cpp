#include "Dot1xTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

using Dot1xTest::Dot1xFixture;

namespace
{
std::vector<std::string> Start(const QW::Path::CScopedRoot& root, const std::string& name)
{
    return {"/usr/sbin/wpa_supplicant", "-i", name, "-D", "wired", "-c", root("/tmp/ieee8021x.conf"), "-B", "-P",
            root("/run/wpa_supplicant_" + name + ".pid"), "-f", root("/tmp/wpa_supplicant_" + name + ".log")};
}
const std::vector<std::string> FORCE_KILL = {"/usr/bin/pkill", "-9", "wpa_supplicant"};

unsigned ModeOf(const std::string& path)
{
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0u;
}
}  // namespace

TEST_F(Dot1xFixture, OffAtStartRunsNothingAndApplyAloneQueuesNothing)
{
    Build();
    RunFor(Dot1xSupplicant::COMMIT_DELAY_MS);
    Set({{"dot1xsupplicantApply", "1"}});
    RunFor(Dot1xSupplicant::COMMIT_DELAY_MS);
    EXPECT_EQ(Count("DEBUG dot1xsupplicantApply"), 1u);
    EXPECT_EQ(Count("DEBUG InsertSupplicantEnableEvent") + Count("DEBUG InsertSupplicantDisableEvent"), 0u);
    EXPECT_TRUE(m_Runner.Calls().empty());
    EXPECT_EQ(ModeOf(Board("/var/config/access")), 0700u);
}

TEST_F(Dot1xFixture, FirstEnableForceKillsThenStartsOnePerAdapter)
{
    Engine().UpdateVar("dot1xsupplicantEnable", ".1", "1");
    Engine().UpdateVar("dot1xsupplicantUserName", ".1", "unit");
    Engine().UpdateVar("dot1xsupplicantPassword", ".1", "a\"b\\c");
    Build();
    RunFor(Dot1xSupplicant::COMMIT_DELAY_MS);
    ASSERT_TRUE(m_Runner.WaitForCalls(3));
    const std::vector<std::vector<std::string>> calls = {FORCE_KILL, Start(m_Root, "eth0"), Start(m_Root, "eth1")};
    EXPECT_EQ(m_Runner.Calls(), calls);
    EXPECT_EQ(Count("ERROR Check pid file /run/wpa_supplicant_eth0.pid fail"), 1u);
    EXPECT_EQ(Count("ERROR Check pid file /run/wpa_supplicant_eth1.pid fail"), 1u);
    EXPECT_EQ(Read("/tmp/ieee8021x.conf"), "network={\n    key_mgmt=IEEE8021X\n    identity=\"unit\"\n    eap=PEAP\n"
                                           "    password=\"a\\\"b\\\\c\"\n    phase2=\"auth=MSCHAPV2\"\n}\n");
    // The password is a secret: it reaches the file only.
    for (const std::string& line : m_Log.Lines())
        EXPECT_EQ(line.find("a\"b"), std::string::npos) << line;
}

TEST_F(Dot1xFixture, CommitsWithinTheDelayGiveOneEventWithTheLastSettings)
{
    Build();
    Set({{"dot1xsupplicantEnable", "1"}});
    QW::Clock::AdvanceMs(300);
    Set({{"dot1xsupplicantUserName", "first"}});
    QW::Clock::AdvanceMs(300);
    Set({{"dot1xsupplicantUserName", "last"}, {"dot1xsupplicantEapType", "3"}});
    RunFor(Dot1xSupplicant::COMMIT_DELAY_MS);
    ASSERT_TRUE(m_Runner.WaitForCalls(3));
    EXPECT_EQ(Count("DEBUG InsertSupplicantEnableEvent"), 1u);
    EXPECT_EQ(Read("/tmp/ieee8021x.conf"),
              "network={\n    key_mgmt=IEEE8021X\n    identity=\"last\"\n    eap=TTLS\n    phase2=\"auth=PAP\"\n}\n");

    // Off (2 counts as off): every supplicant stops, none starts.
    Set({{"dot1xsupplicantEnable", "2"}});
    RunFor(Dot1xSupplicant::COMMIT_DELAY_MS);
    ASSERT_TRUE(m_Runner.WaitForCalls(4));
    EXPECT_EQ(Count("DEBUG Handle supplicant disable event"), 1u);
    EXPECT_EQ(m_Runner.Calls().back(), FORCE_KILL);
}

TEST_F(Dot1xFixture, OnlyAPidOfWpaSupplicantIsSignalled)
{
    struct Case_t
    {
        std::string eth0;
        std::string eth1;
        bool forced;
    };
    // Our own pid names a process that is not wpa_supplicant: a failed stop, never a signal.
    const Case_t cases[] = {
        {"", "text", false},
        {"0", "  -5", false},
        {std::to_string(::getpid()), "", true},
    };
    Engine().UpdateVar("dot1xsupplicantEnable", ".1", "1");
    m_Runner.SetStatus(1);
    Build();
    size_t calls = 0;
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.eth0 + "|" + c.eth1);
        std::ofstream(Board("/run/wpa_supplicant_eth0.pid")) << c.eth0;
        std::ofstream(Board("/run/wpa_supplicant_eth1.pid")) << c.eth1;
        Set({{"dot1xsupplicantEnable", "1"}});
        RunFor(Dot1xSupplicant::COMMIT_DELAY_MS);
        calls += c.forced ? 3 : 2;
        ASSERT_TRUE(m_Runner.WaitForCalls(calls));
        EXPECT_EQ(m_Runner.Calls().size(), calls);
        EXPECT_EQ(m_Runner.Calls()[calls - 3 + (c.forced ? 0 : 1)], c.forced ? FORCE_KILL : Start(m_Root, "eth0"));
    }
    std::filesystem::remove(Board("/run/wpa_supplicant_eth0.pid"));
    m_Supplicant.reset();  // the worker has logged all it will
    EXPECT_EQ(Count("ERROR Stopping Dot1xSupplicant for pid /run/wpa_supplicant_eth0.pid fail"), 1u);
    EXPECT_EQ(Count("ERROR Start Dot1xSupplicant for interface eth1 fail"), 3u);
}

TEST_F(Dot1xFixture, NamesThatCannotBeAFileNameStartNothing)
{
    AddAdapter(".2", "../../etc");
    AddAdapter(".3", "a-name-of-16-chr");
    AddAdapter(".4", "eth 1;x");  // odd but harmless: one argument as it stands
    Engine().UpdateVar("dot1xsupplicantEnable", ".1", "1");
    Build();
    RunFor(Dot1xSupplicant::COMMIT_DELAY_MS);
    ASSERT_TRUE(m_Runner.WaitForCalls(3));
    const std::vector<std::vector<std::string>> calls = {FORCE_KILL, Start(m_Root, "eth0"), Start(m_Root, "eth 1;x")};
    EXPECT_EQ(m_Runner.Calls(), calls);
    EXPECT_EQ(Count("ERROR Interface name ../../etc cannot name a pid file"), 2u);
}

// ---- Uploads ------------------------------------------------------------------------------------

class Dot1xUploadTest : public Dot1xFixture
{
protected:
    void SetUp() override
    {
        Dot1xFixture::SetUp();
        std::filesystem::create_directories(m_Scratch);
        // A CA, and a client certificate it signed, made by Debian's openssl.
        Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                 "/C=DE/O=Korvalen Test/CN=Test CA", "-keyout", Scratch("ca.key"), "-out", Scratch("ca.pem")});
        Openssl({"x509", "-in", Scratch("ca.pem"), "-outform", "DER", "-out", Scratch("ca.der")});
        Engine().UpdateVar("dot1xsupplicantEnable", ".1", "1");
        Build();
        RunFor(Dot1xSupplicant::COMMIT_DELAY_MS);
        ASSERT_TRUE(m_Runner.WaitForCalls(3));
    }
    void Openssl(std::vector<std::string> args)
    {
        args.insert(args.begin(), "openssl");
        const TestSupport::CommandResult result = TestSupport::RunCommand(args, m_Scratch);
        ASSERT_EQ(result.status, 0) << result.err;
    }
    std::string Scratch(const std::string& name) { return (m_Scratch / name).string(); }
    // Puts a scratch file into the upload folder under a name of the service's making.
    std::string Place(const std::string& scratchName, const std::string& uploadName)
    {
        const std::string path = std::string("/mnt/upload/") + uploadName;
        std::filesystem::copy_file(Scratch(scratchName), Board(path), std::filesystem::copy_options::overwrite_existing);
        return path;
    }
    size_t Restarts() { return Count("DEBUG InsertSupplicantEnableEvent"); }

    std::filesystem::path m_Scratch = std::filesystem::path(m_Root.Folder()) / "scratch";
};

TEST_F(Dot1xUploadTest, PemCaIsInstalledPublishedAndRestartsTheSupplicants)
{
    const size_t before = Restarts();
    Upload("CaCert", "C:\\fakepath/my ca.pem", Place("ca.pem", "u1"));
    EXPECT_EQ(Status("CaCert"), "1");
    const std::string installed = "/var/config/access/caCert/my_ca.pem";
    EXPECT_EQ(Value("dot1xsupplicantCaCertificateFile"), installed);
    EXPECT_EQ(Value("dot1xsupplicantCaCertificate"), "CN=Test CA,O=Korvalen Test,C=DE");
    EXPECT_EQ(Read(installed), TestSupport::ReadWhole(Scratch("ca.pem")));
    EXPECT_FALSE(std::filesystem::exists(Board("/mnt/upload/u1")));
    EXPECT_EQ(ModeOf(Board(installed)), 0600u);
    EXPECT_EQ(ModeOf(Board("/var/config/access/caCert")), 0700u);
    EXPECT_TRUE(m_Supplicant->CaCertInfo().isCa);
    EXPECT_EQ(m_Supplicant->CaCertInfo().subject, "CN=Test CA,O=Korvalen Test,C=DE");
    EXPECT_EQ(m_Supplicant->CaCertInfo().publicKeyType, "rsaEncryption");

    QW::Clock::AdvanceMs(Dot1xSupplicant::COMMIT_DELAY_MS - 1);
    EXPECT_EQ(Restarts(), before);
    RunFor(1);
    EXPECT_EQ(Restarts(), before + 1);
    ASSERT_TRUE(m_Runner.WaitForCalls(6));
    // The CA reaches the configuration only with server certificate checking on.
    EXPECT_EQ(Read("/tmp/ieee8021x.conf").find("ca_cert"), std::string::npos);
    Set({{"dot1xsupplicantServerCertificateEnable", "1"}});
    RunFor(Dot1xSupplicant::COMMIT_DELAY_MS);
    ASSERT_TRUE(m_Runner.WaitForCalls(9));
    EXPECT_NE(Read("/tmp/ieee8021x.conf").find("    ca_cert=\"" + Board(installed) + "\"\n"), std::string::npos);

    // A second upload under another name replaces the first install.
    Upload("CaCert", "other.pem", Place("ca.pem", "u2"));
    EXPECT_FALSE(std::filesystem::exists(Board(installed)));
    EXPECT_TRUE(std::filesystem::exists(Board("/var/config/access/caCert/other.pem")));
}

TEST_F(Dot1xUploadTest, DerCaIsRefusedAndDeletedWithNothingElseChanged)
{
    Upload("CaCert", "ca.pem", Place("ca.pem", "u1"));
    RunFor(Dot1xSupplicant::COMMIT_DELAY_MS);
    const size_t before = Restarts();
    Upload("CaCert", "ca.der", Place("ca.der", "u2"));
    EXPECT_EQ(Status("CaCert"), "5");
    EXPECT_FALSE(std::filesystem::exists(Board("/mnt/upload/u2")));
    EXPECT_EQ(Value("dot1xsupplicantCaCertificateFile"), "/var/config/access/caCert/ca.pem");
    EXPECT_TRUE(std::filesystem::exists(Board("/var/config/access/caCert/ca.pem")));
    EXPECT_EQ(Value("dot1xsupplicantCaCertificate"), "CN=Test CA,O=Korvalen Test,C=DE");
    EXPECT_EQ(Count("ERROR ApplyCaCertInfo(): Certificate has invalid contents."), 1u);
    RunFor(Dot1xSupplicant::COMMIT_DELAY_MS);
    EXPECT_EQ(Restarts(), before);
}

TEST_F(Dot1xUploadTest, OnlyARegularFileInTheUploadFolderCounts)
{
    std::filesystem::create_directories(Board("/elsewhere"));
    std::filesystem::copy_file(Scratch("ca.pem"), Board("/elsewhere/ca.pem"));
    std::filesystem::create_symlink(Board("/elsewhere/ca.pem"), Board("/mnt/upload/link"));
    const char* paths[] = {"/mnt/upload/missing", "/elsewhere/ca.pem", "/mnt/upload/link", "/mnt/upload/../../elsewhere/ca.pem",
                           "/mnt/upload/", ""};
    for (const char* path : paths)
    {
        SCOPED_TRACE(path);
        Upload("ClientCert", "c.pem", path);
        EXPECT_EQ(Status("ClientCert"), "3");
    }
    EXPECT_TRUE(std::filesystem::exists(Board("/elsewhere/ca.pem")));
    EXPECT_TRUE(std::filesystem::is_symlink(Board("/mnt/upload/link")));
    EXPECT_EQ(Value("dot1xsupplicantClientCertificateFile"), "");
}

TEST_F(Dot1xUploadTest, AnyPrivateKeyIsInstalledAndAnEarlierPathOutsideItsFolderIsKept)
{
    std::ofstream(Board("/keep")) << "not ours";
    Engine().UpdateVar("dot1xsupplicantPrivateKeyFile", ".1", "/keep");
    std::ofstream(Scratch("junk")) << "no key at all";
    const size_t before = Restarts();
    Upload("PrivateKey", "unit.key", Place("junk", "u1"));
    EXPECT_EQ(Status("PrivateKey"), "1");
    EXPECT_EQ(Value("dot1xsupplicantPrivateKey"), "unit.key");
    EXPECT_EQ(Value("dot1xsupplicantPrivateKeyFile"), "/var/config/access/privateKey/unit.key");
    EXPECT_EQ(ModeOf(Board("/var/config/access/privateKey/unit.key")), 0600u);
    EXPECT_TRUE(std::filesystem::exists(Board("/keep")));
    RunFor(Dot1xSupplicant::COMMIT_DELAY_MS);
    EXPECT_EQ(Restarts(), before + 1);

    // The key check refuses what holds no key, and never asks for a password.
    EXPECT_FALSE(m_Supplicant->ValidatePrivateKeyFile("/var/config/access/privateKey/unit.key"));
    Openssl({"genpkey", "-algorithm", "RSA", "-aes-128-cbc", "-pass", "pass:secret", "-out", Scratch("locked.key")});
    std::filesystem::copy_file(Scratch("locked.key"), Board("/locked.key"));
    EXPECT_FALSE(m_Supplicant->ValidatePrivateKeyFile("/locked.key"));
    std::filesystem::copy_file(Scratch("ca.key"), Board("/ca.key"));
    EXPECT_TRUE(m_Supplicant->ValidatePrivateKeyFile("/ca.key"));
}
