/*
 * Fixes how COid turns text, numbers and byte strings into a list of 64-bit components and prints
 * them back as dotted text with a leading dot. Malformed input gives an empty identifier, whose
 * text is "", so the checks can compare printed text for good and bad input alike. Ordering,
 * equality and prefix tests work on the components, not on the text.
 */
#include "COid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

using ZEL::COid;

TEST(COidTest, ParsesDottedTextAndRejectsTheRest)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // The leading dot is optional on input and leading zeros are dropped, so "1.2" becomes ".1.2"
    // and ".01" becomes ".1". An empty component, a sign, a space or a letter anywhere spoils the
    // whole text; no valid part of it is kept.
    const Case cases[] = {
        {".0", ".0"},
        {".1.1.1.1.192.168.10.5", ".1.1.1.1.192.168.10.5"},
        {"12345", ".12345"},
        {"1.2", ".1.2"},
        {".01", ".1"},
        {".18446744073709551615", ".18446744073709551615"},
        {"", ""},
        {".", ""},
        {"..1", ""},
        {".1.", ""},
        {".1..2", ""},
        {".a", ""},
        {".1 ", ""},
        {"-1", ""},
        {".18446744073709551616", ""},  // beyond 64 bits
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(COid(c.text).OidStr(), c.expected) << "text \"" << c.text << "\"";
    }
    // Parse changes its target only on success: ".x" fails and leaves ".7" standing. Empty text
    // counts as a success and clears the target.
    COid keep(".7");
    EXPECT_FALSE(COid::Parse(".x", keep));
    EXPECT_EQ(keep.OidStr(), ".7");
    EXPECT_TRUE(COid::Parse("", keep));
    EXPECT_TRUE(keep.IsEmpty());
    EXPECT_EQ(COid(static_cast<const char*>(nullptr)).OidStr(), "");
}

TEST(COidTest, NumberConstructorsAndSixtyFourBitComponents)
{
    EXPECT_EQ(COid(0).OidStr(), ".0");
    EXPECT_EQ(COid(1u).OidStr(), ".1");
    const uint64_t ticks = 1735209123456789012ULL;  // a nanosecond tick count as a row name
    EXPECT_EQ(COid(ticks).OidStr(), ".1735209123456789012");
    EXPECT_EQ(COid(std::to_string(ticks)).GetDigitL(0), ticks);
    EXPECT_EQ(COid(0xdeadbeefu, 0x01020304u).OidStr(), ".3735928559.16909060");
    EXPECT_TRUE(COid().IsEmpty());
    EXPECT_EQ(COid().Size(), 0u);
    EXPECT_EQ(COid(".1.2.3").Size(), 3u);
}

TEST(COidTest, DigitsAndSubStrings)
{
    const COid row(".1.1.1.1.192.168.10.5");
    EXPECT_EQ(row.GetDigitL(0), 1u);
    EXPECT_EQ(row.GetDigitL(4), 192u);
    EXPECT_EQ(row.GetDigitL(7), 5u);
    // A missing component reads as 0, just like a real zero, so Size is what tells the two apart.
    EXPECT_EQ(row.GetDigitL(8), 0u);  // beyond the last component
    EXPECT_EQ(COid().GetDigitL(0), 0u);
    // The count runs from the right: the last 4 of the 8 components are the address. A count above
    // the size, as in the last check here, gives the whole identifier.
    EXPECT_EQ(row.OidSubStrR(4), ".192.168.10.5");
    EXPECT_EQ(row.OidSubStrR(1), ".5");
    EXPECT_EQ(row.OidSubStrR(0), "");
    EXPECT_EQ(COid(".1.2").OidSubStrR(4), ".1.2");
}

TEST(COidTest, ConcatenationAndPrefix)
{
    COid oid = COid(".1") + COid(".0") + COid(".100.101");
    EXPECT_EQ(oid.OidStr(), ".1.0.100.101");
    oid += COid(".2.1");
    EXPECT_EQ(oid.OidStr(), ".1.0.100.101.2.1");
    EXPECT_EQ((COid() + COid(".3")).OidStr(), ".3");
    EXPECT_TRUE(oid.StartsWith(COid(".1.0")));
    EXPECT_TRUE(oid.StartsWith(COid()));
    EXPECT_FALSE(COid(".1").StartsWith(COid(".1.0")));
    // The texts share the prefix ".1", but component 10 is not component 1.
    EXPECT_FALSE(COid(".10").StartsWith(COid(".1")));
}

TEST(COidTest, OrdersComponentsAsNumbers)
{
    // Components compare as numbers from the left, and a prefix sorts before its extensions.
    // Sorting the texts would put ".1.10" ahead of ".1.2" and ".10" ahead of ".2".
    std::vector<COid> oids = {COid(".10"), COid(".2"), COid(".1.2"), COid(".1"), COid(".1.10"), COid(".1.9"), COid()};
    std::sort(oids.begin(), oids.end());
    std::vector<std::string> texts;
    for (const COid& oid : oids)
    {
        texts.push_back(oid.OidStr());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"", ".1", ".1.2", ".1.9", ".1.10", ".2", ".10"}));
    EXPECT_EQ(COid("1.2"), COid(".1.2"));
    EXPECT_NE(COid(".1.2"), COid(".1.2.0"));
    // Equal identifiers must hash alike however they were written, or lookups in unordered
    // containers would miss.
    EXPECT_EQ(std::hash<COid>()(COid(".1.2")), std::hash<COid>()(COid("1.2")));
}

TEST(COidTest, Str2OidIsOneComponentPerByte)
{
    EXPECT_EQ(COid::Str2Oid("Edid").OidStr(), ".69.100.105.100");
    // The flag puts the byte count in front, here 4, followed by the codes of E, d, i and d.
    EXPECT_EQ(COid::Str2Oid("Edid", true).OidStr(), ".4.69.100.105.100");
    EXPECT_EQ(COid::Str2Oid("").OidStr(), "");
    EXPECT_EQ(COid::Str2Oid("\xff").OidStr(), ".255");  // bytes are unsigned
    EXPECT_EQ(COid::Str2Oid("default"), COid::Str2Oid("default"));
    // Rows of a longer name contain the shorter one's instance text.
    const std::string video = COid::Str2Oid("VideoSdp").OidStr();
    // This containment needs the form without a length: with it the texts would begin ".8" and
    // ".12" and the shorter would no longer be found.
    EXPECT_NE(COid::Str2Oid("VideoSdp.ch1").OidStr().find(video), std::string::npos);
    EXPECT_EQ(COid::Str2Oid("AudioSdp.ch1").OidStr().find(video), std::string::npos);
}

TEST(COidTest, FormatTakesOneArgumentPerCharacter)
{
    const std::string label = "hdmiinputConnectionErrCond";
    // "v" writes the length and then the bytes, "s" the bytes alone, and "u" one number. So "vu"
    // with "ab" and 7 gives 2, 97, 98, 7.
    EXPECT_EQ(COid::Format("v", label), COid::Str2Oid(label, true));
    EXPECT_EQ(COid::Format("s", "ab"), COid(".97.98"));
    EXPECT_EQ(COid::Format("vu", std::string("ab"), 7u).OidStr(), ".2.97.98.7");
    EXPECT_EQ(COid::Format("uu", 1, uint64_t{1} << 40).OidStr(), ".1.1099511627776");
    // Wrong counts, wrong kinds and unknown characters give the empty instance.
    EXPECT_TRUE(COid::Format("v").IsEmpty());
    EXPECT_TRUE(COid::Format("u", "text").IsEmpty());
    EXPECT_TRUE(COid::Format("s", 5).IsEmpty());
    EXPECT_TRUE(COid::Format("x", 5).IsEmpty());
    EXPECT_TRUE(COid::Format("u", 1, 2).IsEmpty());
}
