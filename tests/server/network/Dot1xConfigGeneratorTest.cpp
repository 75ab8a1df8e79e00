#include "Dot1xConfigGenerator.h"

#include "Path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
using Gen = Dot1xConfigGenerator;
const char* const CONF = "/tmp/ieee8021x.conf";

std::string ReadBack(const QW::Path::CScopedRoot& root)
{
    std::ifstream in(root(CONF), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Generate(const std::string& identity, const std::string& password, Gen::EapType type,
              const std::string& ca = "", const std::string& cert = "", const std::string& key = "",
              const std::string& keyPassword = "")
{
    return Gen::GenerateDotx1Config(CONF, identity, password, ca, cert, key, keyPassword, type);
}

class Dot1xConfigTest : public ::testing::Test
{
protected:
    void SetUp() override { std::filesystem::create_directories(m_Root("/tmp")); }
    QW::Path::CScopedRoot m_Root;
};
}  // namespace

TEST_F(Dot1xConfigTest, EmptyPeapBlockIsExactAndPrivate)
{
    ASSERT_TRUE(Generate("", "", Gen::EAP_TYPE_PEAP));
    EXPECT_EQ(ReadBack(m_Root),
              "network={\n    key_mgmt=IEEE8021X\n    eap=PEAP\n    phase2=\"auth=MSCHAPV2\"\n}\n");
    struct stat info{};
    ASSERT_EQ(::lstat(m_Root(CONF).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(Dot1xConfigTest, EachMethodWritesOnlyItsOwnLines)
{
    struct Case_t
    {
        int type;
        const char* text;
    };
    const Case_t cases[] = {
        {Gen::EAP_TYPE_PEAP,
         "network={\n    key_mgmt=IEEE8021X\n    ca_cert=\"/ca.pem\"\n    identity=\"bob\"\n    eap=PEAP\n"
         "    password=\"pw\"\n    phase2=\"auth=MSCHAPV2\"\n}\n"},
        {Gen::EAP_TYPE_TTLS,
         "network={\n    key_mgmt=IEEE8021X\n    ca_cert=\"/ca.pem\"\n    identity=\"bob\"\n    eap=TTLS\n"
         "    password=\"pw\"\n    phase2=\"auth=PAP\"\n}\n"},
        // TLS takes the identity but never the password.
        {Gen::EAP_TYPE_TLS,
         "network={\n    key_mgmt=IEEE8021X\n    ca_cert=\"/ca.pem\"\n    identity=\"bob\"\n    eap=TLS\n"
         "    client_cert=\"/c.pem\"\n    private_key=\"/k.pem\"\n    private_key_passwd=\"kp\"\n"
         "    phase2=\"\"\n}\n"},
        {0, "network={\n    key_mgmt=IEEE8021X\n    ca_cert=\"/ca.pem\"\n    identity=\"bob\"\n"
            "    # ERROR: Unsupported EAP type (0)\n}\n"},
        {4, "network={\n    key_mgmt=IEEE8021X\n    ca_cert=\"/ca.pem\"\n    identity=\"bob\"\n"
            "    # ERROR: Unsupported EAP type (4)\n}\n"},
        // An unsigned data-model value past INT32_MAX reads as negative.
        {-2, "network={\n    key_mgmt=IEEE8021X\n    ca_cert=\"/ca.pem\"\n    identity=\"bob\"\n"
             "    # ERROR: Unsupported EAP type (-2)\n}\n"},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(Generate("bob", "pw", Gen::EapType(c.type), "/ca.pem", "/c.pem", "/k.pem", "kp"));
        // Each call replaces the whole file.
        EXPECT_EQ(ReadBack(m_Root), c.text);
    }
}

TEST_F(Dot1xConfigTest, QuotesAndBackslashesAreEscaped)
{
    ASSERT_TRUE(Generate("", "a\"b\\c", Gen::EAP_TYPE_PEAP));
    EXPECT_NE(ReadBack(m_Root).find("\n    password=\"a\\\"b\\\\c\"\n"), std::string::npos);
    EXPECT_EQ(Gen::EscapeConfigValue("\"\\x\xff"), "\\\"\\\\x\xff");
}

TEST_F(Dot1xConfigTest, LineBreakInAnyValueIsRefusedAndTheOldFileStays)
{
    ASSERT_TRUE(Generate("old", "", Gen::EAP_TYPE_PEAP));
    const std::string before = ReadBack(m_Root);
    const std::string bad[] = {"x\n}\nnetwork={", "x\r"};
    for (const std::string& value : bad)
    {
        EXPECT_FALSE(Generate(value, "", Gen::EAP_TYPE_PEAP));
        EXPECT_FALSE(Generate("", value, Gen::EAP_TYPE_TTLS));
        EXPECT_FALSE(Generate("", "", Gen::EAP_TYPE_TLS, value));
        EXPECT_FALSE(Generate("", "", Gen::EAP_TYPE_TLS, "", value));
        EXPECT_FALSE(Generate("", "", Gen::EAP_TYPE_TLS, "", "", value));
        EXPECT_FALSE(Generate("", "", Gen::EAP_TYPE_TLS, "", "", "", value));
    }
    EXPECT_EQ(ReadBack(m_Root), before);
}

TEST_F(Dot1xConfigTest, PlantedLinkIsReplacedNotFollowed)
{
    const std::string target = m_Root("/victim");
    std::ofstream(target) << "keep";
    std::filesystem::create_symlink(target, m_Root(CONF));
    ASSERT_TRUE(Generate("bob", "", Gen::EAP_TYPE_PEAP));
    EXPECT_FALSE(std::filesystem::is_symlink(m_Root(CONF)));
    std::ifstream in(target);
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "keep");
}

TEST_F(Dot1xConfigTest, UnwritableFolderFails)
{
    EXPECT_FALSE(Gen::GenerateDotx1Config("/no/such/folder/x.conf", "", "", "", "", "", "", Gen::EAP_TYPE_PEAP));
}
