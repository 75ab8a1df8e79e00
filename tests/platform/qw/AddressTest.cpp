/*
 * Checks the IP and MAC address types by turning text into a number and back. Both parsers accept
 * only complete, exact forms and leave their target as it was when they refuse. A constructor
 * given bad text yields zero, the same value as a default address, so zero stands for no address
 * in both types.
 */
#include <gtest/gtest.h>

#include <string>

#include "CIpAddress.h"
#include "CMacAddress.h"

namespace
{
TEST(AddressTest, IpStrictDottedQuad)
{
    const QW::CIpAddress ip("192.168.1.20");
    // The first octet is the highest: 192, 168, 1, 20 are C0, A8, 01, 14.
    EXPECT_EQ(ip.GetValue(), 0xC0A80114u);
    EXPECT_EQ(ip.GetIp(), "192.168.1.20");
    EXPECT_EQ(ip.GetIp(true), "192.168.001.020");
    EXPECT_EQ(ip[0], 192);
    EXPECT_EQ(ip[3], 20);
    EXPECT_EQ(QW::CIpAddress(0x0A000001u).GetIp(), "10.0.0.1");
    EXPECT_EQ(QW::CIpAddress("010.000.000.001"), QW::CIpAddress("10.0.0.1"));  // padded form reads back
    EXPECT_EQ(QW::CIpAddress("255.255.255.255").GetValue(), 0xFFFFFFFFu);

    // An octet has at most three digits, so 0400 is refused although 010 is read as 10. Blanks,
    // signs, hex and anything after the last octet are refused too.
    const char* malformed[] = {"",           "1.2.3",     "1.2.3.4.5", "256.1.1.1", "1.2.3.-4", " 1.2.3.4",
                               "1.2.3.4 ",   "1..2.3",    "a.b.c.d",   "1.2.3.4x",  "0x1.2.3.4", "1234.1.1.1",
                               "1.2.3.0400", "1.2.3.4/24", "1,2,3,4",  "."};
    for (const char* text : malformed)
    {
        const QW::CIpAddress parsed(text);
        EXPECT_TRUE(parsed.IsZero()) << '"' << text << '"';
        // A start value other than zero shows that a refused Parse writes nothing.
        QW::CIpAddress kept(0x01020304u);
        EXPECT_FALSE(QW::CIpAddress::Parse(text, kept)) << '"' << text << '"';
        EXPECT_EQ(kept.GetValue(), 0x01020304u);
    }
    EXPECT_TRUE(QW::CIpAddress().IsZero());
}

TEST(AddressTest, IpClassesAndOrder)
{
    struct Case
    {
        const char* text;
        bool unicast;
        bool multicast;
    };
    const Case cases[] = {
        {"0.0.0.0", false, false},       {"0.1.2.3", false, false},     {"1.0.0.0", true, false},
        {"223.255.255.255", true, false}, {"224.0.0.0", false, true},   {"239.255.255.255", false, true},
        {"240.0.0.0", false, false},     {"255.255.255.255", false, false},
    };
    for (const Case& c : cases)
    {
        const QW::CIpAddress ip(c.text);
        EXPECT_EQ(ip.IsUnicast(), c.unicast) << c.text;
        EXPECT_EQ(ip.IsMulticast(), c.multicast) << c.text;
    }
    // The order goes by number; as text, "9" would come after "10".
    EXPECT_LT(QW::CIpAddress("9.255.255.255"), QW::CIpAddress("10.0.0.0"));
    EXPECT_NE(QW::CIpAddress("10.0.0.1"), QW::CIpAddress("10.0.0.2"));
}

TEST(AddressTest, IpNetworkText)
{
    const QW::CIpAddress mask24("255.255.255.0");
    EXPECT_EQ(QW::CIpAddress("192.168.1.20").GetNetworkText(mask24), "192.168.1.0/24");
    EXPECT_EQ(QW::CIpAddress("192.168.1.20").GetNetworkText(mask24),
              QW::CIpAddress("192.168.1.254").GetNetworkText(mask24));
    EXPECT_NE(QW::CIpAddress("192.168.1.20").GetNetworkText(mask24),
              QW::CIpAddress("192.168.2.20").GetNetworkText(mask24));
    EXPECT_EQ(QW::CIpAddress("10.1.2.3").GetNetworkText(QW::CIpAddress("255.240.0.0")), "10.0.0.0/12");
    EXPECT_EQ(QW::CIpAddress("10.1.2.3").GetNetworkText(QW::CIpAddress()), "0.0.0.0/0");
    EXPECT_EQ(QW::CIpAddress("10.1.2.3").GetNetworkText(QW::CIpAddress("255.255.255.255")), "10.1.2.3/32");
}

TEST(AddressTest, MacForms)
{
    const uint64_t value = 0xAABBCC0102FFull;
    const char* forms[] = {"aa:bb:cc:01:02:ff", "AA-BB-CC-01-02-FF", "aabbcc0102ff", "AaBbCc0102fF"};
    for (const char* text : forms)
    {
        QW::CMacAddress mac;
        EXPECT_TRUE(mac.Set(text)) << text;
        EXPECT_EQ(mac.GetValue(), value) << text;
        EXPECT_EQ(QW::CMacAddress(std::string(text)).GetValue(), value) << text;
    }

    // A separator has to be the same all the way through, with two digits in each group; without
    // one, exactly twelve digits are needed.
    const char* bad[] = {"",           "aa:bb:cc:01:02",      "aa:bb-cc:01:02:ff", "aa:bb:cc:01:02:fg",
                         "aabbcc0102f", "aabbcc0102ff0",      "a:b:c:d:e:f",       "aa.bb.cc.01.02.ff",
                         " aabbcc0102ff", "aa:bb:cc:01:02:ff:", "aabb:cc0102ff"};
    for (const char* text : bad)
    {
        // Holds a valid address first, so the check after the refused Set shows that it was kept.
        QW::CMacAddress mac(value);
        EXPECT_FALSE(mac.Set(text)) << text;
        EXPECT_EQ(mac.GetValue(), value) << text;
        EXPECT_FALSE(QW::CMacAddress(std::string(text)).IsValid()) << text;
    }

    const QW::CMacAddress mac(value);
    EXPECT_EQ(mac.ToString(true), "AA-BB-CC-01-02-FF");
    EXPECT_EQ(mac.ToString(false), "aa:bb:cc:01:02:ff");
    EXPECT_EQ(mac[0], 0xAA);
    EXPECT_EQ(mac[5], 0xFF);
    EXPECT_EQ(QW::CMacAddress(0xFFFF000000000001ull).GetValue(), 1u);  // the low 48 bits
}

TEST(AddressTest, ZeroMacIsInvalidAndEqualToTheDefault)
{
    const QW::CMacAddress none;
    QW::CMacAddress parsed;
    // Twelve zeros are well-formed text, so Set succeeds although IsValid then says no. A caller
    // who needs a usable address has to ask both.
    EXPECT_TRUE(parsed.Set("000000000000"));
    EXPECT_FALSE(none.IsValid());
    EXPECT_FALSE(parsed.IsValid());
    EXPECT_EQ(none, parsed);
    EXPECT_EQ(none.ToString(true), "00-00-00-00-00-00");
    EXPECT_NE(none, QW::CMacAddress(std::string("00:00:00:00:00:01")));
}
}  // namespace
