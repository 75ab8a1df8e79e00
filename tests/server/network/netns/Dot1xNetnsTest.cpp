// 802.1X against real peers: Debian's hostapd, with the wired driver and its own EAP server, on one
// side of a veth pair, and Debian's wpa_supplicant, started by the component, on the unit's "eth0".

#include "../Dot1xTestSupport.h"

#include "../../../support/NetNamespace.h"
#include "../../../support/PeerProcess.h"

#include <signal.h>
#include <unistd.h>

#include <thread>

namespace
{
constexpr const char* UNIT_MAC = "02:00:00:ce:26:01";
constexpr const char* PEER_MAC = "02:00:00:ce:26:02";
constexpr const char* HOSTAPD = "/usr/sbin/hostapd";
constexpr const char* WPA_SUPPLICANT = "/usr/sbin/wpa_supplicant";
constexpr std::chrono::seconds GUARD(15);  // keeps a broken test from hanging; measures nothing

class Dot1xNetnsTest : public Dot1xTest::Dot1xFixture
{
protected:
    void SetUp() override
    {
        Dot1xFixture::SetUp();
        if (::access(HOSTAPD, X_OK) != 0 || ::access(WPA_SUPPLICANT, X_OK) != 0)
            GTEST_SKIP() << "hostapd or wpa_supplicant is missing: scripts/setup installs them";
        // The real programs, from here on.
        QW::Process::SetRunner(nullptr);
        const std::string why = m_Namespaces.Make();
        if (!why.empty())
            GTEST_SKIP() << why;
        ASSERT_EQ(m_Namespaces.Wire(), "");

        // The forced kill would reach every wpa_supplicant of the machine: this board's pkill
        // kills nothing.
        std::filesystem::create_directories(Board("/usr/sbin"));
        std::filesystem::create_directories(Board("/usr/bin"));
        std::filesystem::create_symlink(WPA_SUPPLICANT, Board(WPA_SUPPLICANT));
        std::filesystem::create_symlink("/bin/true", Board("/usr/bin/pkill"));
        Engine().RemoveRow("NetworkAdapter", ".0", ".2");

        MakeCertificates();
        ASSERT_TRUE(StartHostapd());
        // The worker, and so wpa_supplicant, live in the unit's namespace.
        ASSERT_TRUE(m_Namespaces.EnterUnit());
        Build();
    }
    void TearDown() override
    {
        m_Supplicant.reset();
        m_Hostapd.Stop();
        Dot1xFixture::TearDown();
    }

    std::string Scratch(const std::string& name) { return (m_Scratch / name).string(); }
    void Openssl(std::vector<std::string> args)
    {
        args.insert(args.begin(), "openssl");
        const TestSupport::CommandResult result = TestSupport::RunCommand(args, m_Scratch);
        ASSERT_EQ(result.status, 0) << result.err;
    }
    void MakeCertificates()
    {
        std::filesystem::create_directories(m_Scratch);
        Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/O=Korvalen Test/CN=Test CA",
                 "-keyout", Scratch("ca.key"), "-out", Scratch("ca.pem")});
        for (const char* who : {"server", "client"})
        {
            const std::string name = who;
            Openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/O=Korvalen Test/CN=" + name, "-keyout",
                     Scratch(name + ".key"), "-out", Scratch(name + ".csr")});
            Openssl({"x509", "-req", "-in", Scratch(name + ".csr"), "-CA", Scratch("ca.pem"), "-CAkey", Scratch("ca.key"),
                     "-CAcreateserial", "-days", "2", "-out", Scratch(name + ".pem")});
        }
    }
    bool StartHostapd()
    {
        std::ofstream(Scratch("users")) << "\"unit\" PEAP\n\"unit\" MSCHAPV2 \"secret\" [2]\n\"client\" TLS\n";
        std::ofstream(Scratch("hostapd.conf"))
            << "interface=" << m_Namespaces.Peer().nic << "\ndriver=wired\nieee8021x=1\neap_server=1\n"
            << "eap_user_file=" << Scratch("users") << "\nca_cert=" << Scratch("ca.pem")
            << "\nserver_cert=" << Scratch("server.pem") << "\nprivate_key=" << Scratch("server.key")
            << "\neapol_version=2\nuse_pae_group_addr=1\nlogger_stdout=-1\nlogger_stdout_level=1\n";
        return m_Hostapd.Start({HOSTAPD, Scratch("hostapd.conf")}, Scratch("hostapd.out"), m_Namespaces.PeerPath());
    }
    // hostapd is another process: its progress can only be looked at.
    bool HostapdSays(const std::string& text)
    {
        const auto end = std::chrono::steady_clock::now() + GUARD;
        while (m_Hostapd.Output().find(text) == std::string::npos)
        {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    std::string UploadScratch(const char* row, const std::string& name)
    {
        const std::string path = "/mnt/upload/" + std::string(row);
        std::filesystem::copy_file(Scratch(name), Board(path));
        Upload(row, name, path);
        return Status(row);
    }

    TestSupport::CNetNamespaces m_Namespaces{{"kvdot1xu" + std::to_string(::getpid()), "eth0", UNIT_MAC, "10.206.38.1/24"},
                                             {"kvdot1xp" + std::to_string(::getpid()), "kvdot1xpeer", PEER_MAC,
                                              "10.206.38.2/24"}};
    TestSupport::CPeerProcess m_Hostapd;
    std::filesystem::path m_Scratch = std::filesystem::path(m_Root.Folder()) / "scratch";
};
}  // namespace

TEST_F(Dot1xNetnsTest, PeapUserSetThroughTheDataModelIsAuthenticated)
{
    Set({{"dot1xsupplicantEnable", "1"}, {"dot1xsupplicantEapType", "1"}, {"dot1xsupplicantUserName", "unit"},
         {"dot1xsupplicantPassword", "secret"}});
    RunFor(Dot1xSupplicant::COMMIT_DELAY_MS);
    ASSERT_TRUE(HostapdSays(std::string("CTRL-EVENT-EAP-SUCCESS ") + UNIT_MAC)) << m_Hostapd.Output();

    // The stop signals the supplicant the component started, and it ends.
    std::ifstream in(Board("/run/wpa_supplicant_eth0.pid"));
    pid_t pid = 0;
    in >> pid;
    ASSERT_GT(pid, 0);
    m_Supplicant.reset();
    const auto end = std::chrono::steady_clock::now() + GUARD;
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(Dot1xNetnsTest, WrongPasswordFails)
{
    Set({{"dot1xsupplicantEnable", "1"}, {"dot1xsupplicantEapType", "1"}, {"dot1xsupplicantUserName", "unit"},
         {"dot1xsupplicantPassword", "wrong"}});
    RunFor(Dot1xSupplicant::COMMIT_DELAY_MS);
    ASSERT_TRUE(HostapdSays(std::string("CTRL-EVENT-EAP-FAILURE ") + UNIT_MAC)) << m_Hostapd.Output();
    EXPECT_EQ(m_Hostapd.Output().find("CTRL-EVENT-EAP-SUCCESS"), std::string::npos);
}

TEST_F(Dot1xNetnsTest, TlsWithUploadedCaCertificateAndKeySucceeds)
{
    ASSERT_EQ(UploadScratch("CaCert", "ca.pem"), "1");
    ASSERT_EQ(UploadScratch("ClientCert", "client.pem"), "1");
    ASSERT_EQ(UploadScratch("PrivateKey", "client.key"), "1");
    Set({{"dot1xsupplicantEnable", "1"}, {"dot1xsupplicantEapType", "2"}, {"dot1xsupplicantUserName", "client"},
         {"dot1xsupplicantServerCertificateEnable", "1"}});
    RunFor(Dot1xSupplicant::COMMIT_DELAY_MS);
    ASSERT_TRUE(HostapdSays(std::string("CTRL-EVENT-EAP-SUCCESS ") + UNIT_MAC)) << m_Hostapd.Output();
    EXPECT_NE(Read("/tmp/ieee8021x.conf").find("ca_cert=\"" + Board("/var/config/access/caCert/ca.pem") + "\""),
              std::string::npos);
}
