/*
 * Checks CParam, a value that can be empty, null, a scalar, text, a list or an object, and that
 * reads and writes JSON. Reads never fail loudly: a conversion that makes no sense returns the
 * caller's default, and a missing member or index reads as null through a const reference. Objects
 * keep insertion order through access, serializing and files, which lets the tests compare whole
 * JSON texts.
 */
#include "CParam.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "Path.h"

using ZEL::CParam;

namespace
{
void WriteFile(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // caller reads it. Binary mode keeps the bytes exact on every platform.
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

TEST(CParamTest, TypesOfConstructedValues)
{
    EXPECT_EQ(CParam().GetType(), CParam::PT_EMPTY);
    EXPECT_EQ(CParam(CParam::PT_NULL).GetType(), CParam::PT_NULL);
    // Empty and null are different types, yet both answer IsNull and compare equal, so code that
    // must tell them apart has to use GetType.
    EXPECT_TRUE(CParam().IsNull());
    EXPECT_TRUE(CParam(CParam::PT_NULL).IsNull());
    EXPECT_EQ(CParam(), CParam(CParam::PT_NULL));
    EXPECT_EQ(CParam("x").GetType(), CParam::PT_TEXT);
    EXPECT_EQ(CParam(std::string("x")).GetType(), CParam::PT_TEXT);
    EXPECT_EQ(CParam(int32_t{-1}).GetType(), CParam::PT_INT32);
    EXPECT_EQ(CParam(uint32_t{1}).GetType(), CParam::PT_UINT32);
    EXPECT_EQ(CParam(int64_t{1}).GetType(), CParam::PT_INT64);
    EXPECT_EQ(CParam(uint64_t{1}).GetType(), CParam::PT_UINT64);
    EXPECT_EQ(CParam(true).GetType(), CParam::PT_BOOL);
    EXPECT_EQ(CParam(0.5).GetType(), CParam::PT_DOUBLE);
    // Narrow integers widen to 32 bits and keep their signedness: short gives PT_INT32 and uint8_t
    // gives PT_UINT32.
    EXPECT_EQ(CParam(static_cast<short>(3)).GetType(), CParam::PT_INT32);
    EXPECT_EQ(CParam(static_cast<uint8_t>(3)).GetType(), CParam::PT_UINT32);
    EXPECT_EQ(CParam(7LL).GetType(), CParam::PT_INT64);
    // A text value made from its type alone holds "", which is a real value, so the default is not
    // used.
    EXPECT_EQ(CParam(CParam::PT_TEXT).ToString("def"), "");
    EXPECT_TRUE(CParam(CParam::PT_OBJECT).IsObject());
    EXPECT_TRUE(CParam(CParam::PT_LIST).IsArray());
}

TEST(CParamTest, NumbersConvertWithTheTypesLimits)
{
    EXPECT_EQ(CParam(int32_t{-5}).ToInt32(), -5);
    // Out-of-range numbers stop at the nearest limit instead of wrapping: -5 read as unsigned
    // gives 0, and 2^40 gives 4294967295.
    EXPECT_EQ(CParam(int32_t{-5}).ToUInt32(), 0u);
    EXPECT_EQ(CParam(uint64_t{1} << 40).ToUInt32(), std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(CParam(uint64_t{1} << 40).ToInt32(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(CParam(int64_t{-1} << 40).ToInt32(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(CParam(uint64_t{1} << 40).ToUInt64(), uint64_t{1} << 40);
    // Fractions are cut off, not rounded.
    EXPECT_EQ(CParam(2.9).ToUInt32(), 2u);
    EXPECT_EQ(CParam(-1e30).ToInt32(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(CParam(true).ToUInt32(), 1u);
    // false is a value and converts to 0; the default is for values with no number in them, such
    // as empty, null or an object.
    EXPECT_EQ(CParam(false).ToInt32(7), 0);
    EXPECT_EQ(CParam().ToUInt32(9), 9u);
    EXPECT_EQ(CParam(CParam::PT_NULL).ToInt32(-3), -3);
    EXPECT_EQ(CParam(CParam::PT_OBJECT).ToUInt32(4), 4u);
}

TEST(CParamTest, TextReadsLikeFromStr)
{
    struct Case
    {
        const char* text;
        uint32_t asUInt32;  // with default 99
        int32_t asInt32;    // with default -99
    };
    // Leading spaces are skipped and digits are read up to the first other character, so "12abc"
    // gives 12. The words true and false count in any case, but "yes" does not. Negative text read
    // as unsigned gives the default 99, unlike the int32 value -5, which gives 0. Text too large
    // for the type stops at its limit.
    const Case cases[] = {
        {"7", 7, 7},
        {" 7", 7, 7},
        {"01", 1, 1},
        {"12abc", 12, 12},
        {"true", 1, 1},
        {"TRUE", 1, 1},
        {"False", 0, 0},
        {"-5", 99, -5},
        {"abc", 99, -99},
        {"yes", 99, -99},
        {"", 99, -99},
        {"  ", 99, -99},
        {"99999999999", std::numeric_limits<uint32_t>::max(), std::numeric_limits<int32_t>::max()},
        {"-99999999999", 99, std::numeric_limits<int32_t>::min()},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CParam(c.text).ToUInt32(99), c.asUInt32) << "text \"" << c.text << "\"";
        EXPECT_EQ(CParam(c.text).ToInt32(-99), c.asInt32) << "text \"" << c.text << "\"";
    }
    // This number lies above 2^53, where a double no longer holds every integer, so a conversion
    // by way of double would change its last digits.
    EXPECT_EQ(CParam("1735209123456789012").ToUInt64(), 1735209123456789012ULL);
    EXPECT_EQ(CParam("true").ToUInt64(), 1u);
    EXPECT_DOUBLE_EQ(CParam("0.25").ToDouble(), 0.25);
}

TEST(CParamTest, ToStringOfEveryKind)
{
    EXPECT_EQ(CParam("01").ToString(), "01");  // text is never normalised
    EXPECT_EQ(CParam(int32_t{-12}).ToString(), "-12");
    EXPECT_EQ(CParam(uint64_t{18446744073709551615ULL}).ToString(), "18446744073709551615");
    EXPECT_EQ(CParam(true).ToString(), "true");
    EXPECT_EQ(CParam(false).ToString(), "false");
    EXPECT_EQ(CParam(0.5).ToString(), "0.5");
    EXPECT_EQ(CParam().ToString("none"), "none");
    // Lists print as compact JSON, with quotes around text elements but not around numbers.
    EXPECT_EQ(CParam(CParam::PT_NULL).ToString(), "");
    CParam list;
    list.Append(CParam(uint32_t{1}));
    list.Append(CParam("a"));
    EXPECT_EQ(list.ToString(), "[1,\"a\"]");
}

TEST(CParamTest, ObjectMembersKeepInsertionOrder)
{
    CParam tree;
    tree["zeta"] = CParam("1");
    tree["alpha"] = CParam("2");
    // Writing through a missing member creates each level on the way, turning the empty value
    // "mid" into an object.
    tree["mid"]["inner"] = CParam(uint32_t{3});
    tree["zeta"] = CParam("overwritten");  // an existing member keeps its place
    ASSERT_EQ(tree.Length(), 3u);
    EXPECT_EQ(tree.GetKey(0), "zeta");
    EXPECT_EQ(tree.GetKey(1), "alpha");
    EXPECT_EQ(tree.GetKey(2), "mid");
    EXPECT_EQ(tree.GetKey(3), "");
    EXPECT_EQ(tree[size_t{0}].ToString(), "overwritten");  // objects walk in order by index
    EXPECT_EQ(tree.Serialize(), R"({"zeta":"overwritten","alpha":"2","mid":{"inner":3}})");

    // The const reference selects the reading operator, which returns null for a missing member.
    // The same expression on tree itself could add the member.
    const CParam& view = tree;
    EXPECT_TRUE(view.KeyExists("alpha"));
    EXPECT_FALSE(view.KeyExists("missing"));
    EXPECT_TRUE(view["missing"].IsNull());
    EXPECT_FALSE(view.KeyExists("missing"));  // the const read creates nothing
    EXPECT_TRUE(view["mid"]["inner"]["deeper"].IsNull());
    EXPECT_TRUE(tree.RemoveKey("alpha"));
    EXPECT_FALSE(tree.RemoveKey("alpha"));
    // Removing a member closes the gap, so "mid" moves from index 2 to 1, and indexes taken
    // earlier no longer hold.
    EXPECT_EQ(tree.GetKey(1), "mid");
}

TEST(CParamTest, ListsAppendAssignAndIndex)
{
    CParam list;
    // The first Append turns an empty value into a list; a value that already holds text, as
    // further down, ignores it.
    list.Append(CParam("ndiinputName.%"));
    list.Append(CParam("ndiinputSourceUrl.%"));
    EXPECT_TRUE(list.IsArray());
    EXPECT_EQ(list.Length(), 2u);
    EXPECT_EQ(list[1].ToString(), "ndiinputSourceUrl.%");
    const CParam& view = list;
    EXPECT_TRUE(view[5].IsNull());
    EXPECT_EQ(list.Length(), 2u);

    CParam text("kept");
    text.Append(CParam("x"));  // not a list: left as it is
    EXPECT_EQ(text.ToString(), "kept");

    CParam root;
    // Indexing the new member with 0 makes it a list with one element, which then becomes an
    // object.
    root["interfaces"][0]["devicePrefix"] = CParam("old");
    root["interfaces"][0]["devicePrefix"].Assign(CParam("new"));
    EXPECT_EQ(root.Serialize(), R"({"interfaces":[{"devicePrefix":"new"}]})");
    // The argument lives inside the value being replaced, so Assign must secure the new content
    // before it lets go of the old.
    root.Assign(root["interfaces"][0]);  // from inside itself
    EXPECT_EQ(root.Serialize(), R"({"devicePrefix":"new"})");
    CParam replaced(CParam::PT_OBJECT);
    // Assign replaces the type along with the value, so the object becomes a plain number.
    replaced.Assign(CParam(uint32_t{5}));
    EXPECT_EQ(replaced.GetType(), CParam::PT_UINT32);
}

TEST(CParamTest, DeserializeKeepsFileOrderAndTypes)
{
    CParam tree;
    // Whole numbers take the smallest fitting type: unsigned for 1, signed for -2, and 64 bits
    // once 32 are too few, as with 4294967296, which is 2^32.
    ASSERT_TRUE(tree.Deserialize(R"({"b":1,"a":-2,"c":[true,null,"x",1.5,4294967296,-4294967296]})"));
    EXPECT_EQ(tree.GetKey(0), "b");
    EXPECT_EQ(tree["b"].GetType(), CParam::PT_UINT32);
    EXPECT_EQ(tree["a"].GetType(), CParam::PT_INT32);
    const CParam& c = tree["c"];
    EXPECT_EQ(c[0].GetType(), CParam::PT_BOOL);
    EXPECT_EQ(c[1].GetType(), CParam::PT_NULL);
    EXPECT_EQ(c[2].GetType(), CParam::PT_TEXT);
    EXPECT_EQ(c[3].GetType(), CParam::PT_DOUBLE);
    EXPECT_EQ(c[4].GetType(), CParam::PT_UINT64);
    EXPECT_EQ(c[5].GetType(), CParam::PT_INT64);
    EXPECT_EQ(tree.Serialize(), R"({"b":1,"a":-2,"c":[true,null,"x",1.5,4294967296,-4294967296]})");

    // A failed parse leaves null, not the earlier tree, so a caller who needs the old content must
    // keep a copy.
    EXPECT_FALSE(tree.Deserialize("{\"a\":"));
    EXPECT_TRUE(tree.IsNull());
    // The brackets balance, so it is the nesting beyond MAX_DEPTH alone that makes this fail.
    EXPECT_FALSE(tree.Deserialize(std::string(CParam::MAX_DEPTH + 10, '[') + std::string(CParam::MAX_DEPTH + 10, ']')));
    EXPECT_TRUE(tree.IsNull());
    // Text that is not UTF-8 is still written, never thrown over.
    EXPECT_FALSE(CParam(std::string("a\xff")).Serialize().empty());
}

TEST(CParamTest, FilesGoThroughTheRootAndKeepTheirOrder)
{
    QW::Path::CScopedRoot root;
    const std::string good = "/features.json";
    const std::string text = R"({"BaseFeatures":{"z":{"Feature_e":3,"SupportState":"Supported"},"a":{"Feature_e":1,"SupportState":"Unsupported"}}})";
    // Plain streams need the real path that root() returns, while DeserializeFile takes the path
    // as seen inside the root and maps it itself.
    WriteFile(root(good), text);

    CParam tree;
    ASSERT_TRUE(tree.DeserializeFile(good));
    const CParam& features = tree["BaseFeatures"];
    ASSERT_EQ(features.Length(), 2u);
    EXPECT_EQ(features.GetKey(0), "z");
    EXPECT_EQ(features["z"]["Feature_e"].ToUInt32(), 3u);
    EXPECT_EQ(features["a"]["SupportState"].ToString(), "Unsupported");

    // Written back, every member comes back in its order.
    ASSERT_TRUE(tree.SerializeToFile("/copy.json"));
    CParam again;
    ASSERT_TRUE(again.DeserializeFile("/copy.json"));
    EXPECT_EQ(again, tree);
    // Comparing the text as well proves the member order: "z" stays ahead of "a" after a write and
    // a second load.
    EXPECT_EQ(again.Serialize(), text);

    // The text stops in the middle of an object, and the members read before that point are
    // dropped too.
    WriteFile(root("/bad.json"), R"({"BaseFeatures": {"z": )");
    EXPECT_FALSE(tree.DeserializeFile("/bad.json"));
    EXPECT_TRUE(tree.IsNull());
    EXPECT_FALSE(tree.DeserializeFile("/missing.json"));
    EXPECT_TRUE(tree.IsNull());
}

TEST(CParamTest, SerializeToFileReplacesWholeAndFailsCleanly)
{
    QW::Path::CScopedRoot root;
    WriteFile(root("/dante.json"), "{\"old\":true}");
    CParam tree;
    tree["devicePrefix"] = CParam("unit");
    ASSERT_TRUE(tree.SerializeToFile("/dante.json"));
    CParam read;
    ASSERT_TRUE(read.DeserializeFile("/dante.json"));
    // The old member is gone because the file is replaced, not merged with what it held.
    EXPECT_FALSE(read.KeyExists("old"));
    EXPECT_EQ(read["devicePrefix"].ToString(), "unit");
    EXPECT_NE(ReadFile(root("/dante.json")).find("devicePrefix"), std::string::npos);

    // The parent folder does not exist, and this is reported by the return value.
    EXPECT_FALSE(tree.SerializeToFile("/no/such/folder/file.json"));
}
