/*
 * Checks the conversions between text and values in QW::Str. FromStr reads a leading number as a
 * stream would and, if there is none, tries the words true and false in any case; if both fail it
 * returns false and sets the target to zero. A value out of range still counts as read and gives
 * the limit. ToStr is checked in the other direction, together with the printf-like Format.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "Str.h"

namespace
{
enum Colour_e
{
    COLOUR_RED = 0,
    COLOUR_GREEN = 1,
    COLOUR_BLUE = 2,
};

// The value 200 does not fit a signed 8-bit integer, so it shows that the unsigned underlying type
// is respected.
enum class Small_e : uint8_t
{
    A = 3,
    B = 200,
};

// One row: the text, the value held before the call, the value expected after it, and the expected
// return value.
struct IntCase
{
    const char* text;
    int start;
    int expected;
    bool read;
};

TEST(StrTest, FromStrFollowsTheStreamReadThenTheBoolWord)
{
    // The start value 5 is not expected in any row, so a target left untouched would be noticed.
    // Text after a number is ignored ("7abc" gives 7), but a word must be the whole text: " true"
    // fails because of its leading space. In "1true" the number is found first, so the word is not
    // tried.
    const IntCase cases[] = {
        {"12", 5, 12, true},     {"7", 5, 7, true},      {" 7", 5, 7, true},     {"7abc", 5, 7, true},
        {"12abc", 5, 12, true},  {"3x", 5, 3, true},     {"-4", 5, -4, true},    {"+9", 5, 9, true},
        {"TRUE", 5, 1, true},    {"true", 5, 1, true},   {"False", 5, 0, true},  {"false", 5, 0, true},
        {"abc", 5, 0, false},    {"yes", 5, 0, false},   {"-", 5, 0, false},     {" true", 5, 0, false},
        {"", 5, 0, false},       {"   ", 5, 0, false},   {" \t", 5, 0, false},  {"1true", 5, 1, true},
    };
    for (const IntCase& c : cases)
    {
        int value = c.start;
        EXPECT_EQ(QW::Str::FromStr(c.text, value), c.read) << '"' << c.text << '"';
        EXPECT_EQ(value, c.expected) << '"' << c.text << '"';
    }
}

TEST(StrTest, NarrowIntegersKeepTheLowBitsOfThe32BitRead)
{
    uint8_t domain = 0;
    EXPECT_TRUE(QW::Str::FromStr("300", domain));
    // 300 - 256 = 44.
    EXPECT_EQ(domain, 44);

    int8_t small = 0;
    EXPECT_TRUE(QW::Str::FromStr("200", small));
    // 200 lies above the int8_t maximum of 127 and wraps to 200 - 256 = -56.
    EXPECT_EQ(small, -56);

    uint16_t port = 0;
    EXPECT_TRUE(QW::Str::FromStr("70000", port));
    EXPECT_EQ(port, 70000 - 65536);

    int16_t level = 0;
    EXPECT_TRUE(QW::Str::FromStr("-2", level));
    EXPECT_EQ(level, -2);
}

TEST(StrTest, OutOfRangeGivesTheLimit)
{
    int32_t i32 = 0;
    EXPECT_TRUE(QW::Str::FromStr("99999999999", i32));
    EXPECT_EQ(i32, std::numeric_limits<int32_t>::max());
    EXPECT_TRUE(QW::Str::FromStr("-99999999999", i32));
    EXPECT_EQ(i32, std::numeric_limits<int32_t>::min());

    uint32_t u32 = 0;
    EXPECT_TRUE(QW::Str::FromStr("4294967296", u32));
    EXPECT_EQ(u32, std::numeric_limits<uint32_t>::max());

    int64_t i64 = 0;
    EXPECT_TRUE(QW::Str::FromStr("99999999999999999999", i64));
    EXPECT_EQ(i64, std::numeric_limits<int64_t>::max());

    uint64_t u64 = 0;
    // The largest value itself, and then one more: both give the same result, so the caller cannot
    // tell an exact limit from an overflow.
    EXPECT_TRUE(QW::Str::FromStr("18446744073709551615", u64));
    EXPECT_EQ(u64, std::numeric_limits<uint64_t>::max());
    EXPECT_TRUE(QW::Str::FromStr("18446744073709551616", u64));
    EXPECT_EQ(u64, std::numeric_limits<uint64_t>::max());

    // 8-bit targets read through 32 bits: the 32-bit limit's low byte.
    uint8_t u8 = 0;
    EXPECT_TRUE(QW::Str::FromStr("99999999999", u8));
    EXPECT_EQ(u8, 255);

    double d = 0;
    EXPECT_TRUE(QW::Str::FromStr("1e999", d));
    // An overflow gives the largest finite double and not infinity.
    EXPECT_EQ(d, std::numeric_limits<double>::max());
}

TEST(StrTest, EnumsReadAsSigned32Bit)
{
    Colour_e colour = COLOUR_RED;
    EXPECT_TRUE(QW::Str::FromStr("2", colour));
    EXPECT_EQ(colour, COLOUR_BLUE);
    EXPECT_TRUE(QW::Str::FromStr("TRUE", colour));
    EXPECT_EQ(colour, COLOUR_GREEN);
    // An empty text sets 0, as a change event that empties a variable must.
    EXPECT_FALSE(QW::Str::FromStr("", colour));
    EXPECT_EQ(colour, COLOUR_RED);

    Small_e small = Small_e::A;
    EXPECT_TRUE(QW::Str::FromStr("200", small));
    EXPECT_EQ(small, Small_e::B);
    EXPECT_EQ(QW::Str::ToStr(small), "200");
    EXPECT_EQ(QW::Str::ToStr(COLOUR_BLUE), "2");

    // Written as a signed integer, also when the enum is held in an unsigned type, so that it
    // reads back as the same value.
    enum Unsigned_e : uint32_t
    {
        // All 32 bits set, which is -1 when read as a signed 32-bit integer.
        UNSIGNED_TOP = 0xFFFFFFFFu,
    };
    EXPECT_EQ(QW::Str::ToStr(UNSIGNED_TOP), "-1");
    Unsigned_e back = Unsigned_e{};
    EXPECT_TRUE(QW::Str::FromStr(QW::Str::ToStr(UNSIGNED_TOP), back));
    EXPECT_EQ(back, UNSIGNED_TOP);
    enum class Wide_e : uint64_t
    {
        TOP = ~uint64_t{0},
    };
    EXPECT_EQ(QW::Str::ToStr(Wide_e::TOP), "-1");
}

TEST(StrTest, FloatingPointAndBool)
{
    double d = 1.5;
    EXPECT_FALSE(QW::Str::FromStr("", d));
    EXPECT_EQ(d, 0.0);
    // A leading space and a trailing unit are both accepted around the number.
    EXPECT_TRUE(QW::Str::FromStr(" -2.25dB", d));
    EXPECT_DOUBLE_EQ(d, -2.25);
    EXPECT_TRUE(QW::Str::FromStr(".5", d));
    EXPECT_DOUBLE_EQ(d, 0.5);
    EXPECT_FALSE(QW::Str::FromStr("abc", d));
    EXPECT_EQ(d, 0.0);
    EXPECT_TRUE(QW::Str::FromStr("true", d));
    EXPECT_EQ(d, 1.0);

    bool flag = true;
    // Starts out true, so the check after it shows that a failed read clears the flag.
    EXPECT_FALSE(QW::Str::FromStr(" ", flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(QW::Str::FromStr("TRUE", flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(QW::Str::FromStr("0", flag));
    EXPECT_FALSE(flag);
    // Any number other than zero should read as true, not just 1.
    EXPECT_TRUE(QW::Str::FromStr("2", flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(QW::Str::FromStr("false", flag));
    EXPECT_FALSE(flag);
}

TEST(StrTest, ParseBoolWordOnlyWhenTheTextIsNotTheValue)
{
    int value = 0;
    EXPECT_FALSE(QW::Str::ParseBoolWord("0", value));
    EXPECT_TRUE(QW::Str::ParseBoolWord("tRuE", value));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(QW::Str::ParseBoolWord("on", value));
    // An unknown word leaves the value as it was, unlike FromStr, which sets it to zero when
    // nothing can be read.
    EXPECT_EQ(value, 1);
}

TEST(StrTest, ToStr)
{
    EXPECT_EQ(QW::Str::ToStr(42), "42");
    // The second argument is a number of significant digits for floating point and has no effect
    // on an integer.
    EXPECT_EQ(QW::Str::ToStr(-7, 2), "-7");
    // The 8-bit types are written as numbers, although a stream would print them as characters.
    EXPECT_EQ(QW::Str::ToStr(uint8_t{200}), "200");
    EXPECT_EQ(QW::Str::ToStr(int8_t{-56}), "-56");
    EXPECT_EQ(QW::Str::ToStr(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(QW::Str::ToStr(true), "1");
    // Six significant digits by default, so 3.14159265 is cut to five decimals.
    EXPECT_EQ(QW::Str::ToStr(3.14159265), "3.14159");
    EXPECT_EQ(QW::Str::ToStr(3.14159265, 3), "3.14");
    EXPECT_EQ(QW::Str::ToStr(std::string("text")), "text");
}

TEST(StrTest, Format)
{
    EXPECT_EQ(QW::Str::Format("%02X %s %d", 0xa, "ab", -3), "0A ab -3");
    EXPECT_EQ(QW::Str::Format("%s", ""), "");
    // Long enough to show that the result is not cut to a small fixed buffer: all 5002 characters
    // must come back.
    const std::string big(5000, 'x');
    EXPECT_EQ(QW::Str::Format("[%s]", big.c_str()), "[" + big + "]");
}
}  // namespace
