#include "CDBImage.h"

#include <gtest/gtest.h>

using ZEL::CDBImage;
using ZEL::COid;
using ZEL::CParam;
using ZEL::CRet;

namespace
{
CParam Patterns(std::initializer_list<const char*> texts)
{
    CParam list(CParam::PT_LIST);
    for (const char* text : texts)
    {
        list.Append(CParam(text));
    }
    return list;
}
}  // namespace

TEST(CDBImageTest, ReportsOnlyConcernedVariablesInEngineOrder)
{
    CDBImage image;
    image.AddConcerned("ndiinputName", COid(".10"), "studio");
    image.AddConcerned("ndiinputName", COid(".2"), "");
    image.AddConcerned("ndiinputSourceUrl", COid(".2"), "ndi://a");
    image.AddConcerned("ndioutputStreamName", COid(".1"), "out");

    CParam answer;
    const CRet ret = image.Query("zel.server", Patterns({"ndiinputName.%", "ndiinputSourceUrl.%"}), answer);
    ASSERT_TRUE(ret.Success());
    ASSERT_TRUE(answer.IsObject());
    ASSERT_EQ(answer.Length(), 2u);
    EXPECT_EQ(answer.GetKey(0), "ndiinputName");
    EXPECT_EQ(answer["ndiinputName"].Serialize(), R"([".2",".10"])");
    EXPECT_EQ(answer["ndiinputSourceUrl"].Serialize(), R"([".2"])");
    EXPECT_EQ(ret.Val()["ndiinputName"][".10"].ToString(), "studio");
    EXPECT_EQ(ret.Val()["ndiinputName"][".2"].ToString(), "");
    EXPECT_FALSE(ret.Val().KeyExists("ndioutputStreamName"));
}

TEST(CDBImageTest, PatternFormsAndNothingConcerned)
{
    CDBImage image;
    image.AddConcerned("ipmxinputState", COid(".1.1.1.1"), "1");
    image.AddConcerned("ipmxinputState", COid(".2.1.1.1"), "0");
    image.AddConcerned("ipmxinputState", COid(".2.1.1.1"), "2");  // a later write of the same variable

    CParam answer;
    ASSERT_TRUE(image.Query("zel.server", CParam("ipmxinputState.1.%"), answer).Success());
    EXPECT_EQ(answer["ipmxinputState"].Serialize(), R"([".1.1.1.1"])");
    const CRet bare = image.Query("zel.server", CParam("ipmxinputState"), answer);
    EXPECT_EQ(answer["ipmxinputState"].Length(), 2u);
    EXPECT_EQ(bare.Val()["ipmxinputState"][".2.1.1.1"].ToString(), "2");
    ASSERT_TRUE(image.Query("zel.server", CParam("ipmxinputState%"), answer).Success());
    EXPECT_EQ(answer["ipmxinputState"].Length(), 2u);
    ASSERT_TRUE(image.Query("zel.server", CParam("ipmxinputStateX.%"), answer).Success());
    EXPECT_TRUE(answer.IsNull());

    const CRet none = CDBImage().Query("zel.server", Patterns({"ndiinputName.%"}), answer);
    EXPECT_TRUE(none.Success());
    EXPECT_TRUE(answer.IsNull());
    EXPECT_TRUE(none.Val().IsNull());
}

TEST(CDBImageTest, MalformedPatternsFail)
{
    CDBImage image;
    image.AddConcerned("a", COid(".1"), "1");
    CParam answer("left over");
    CParam mixed = Patterns({"a.%"});
    mixed.Append(CParam(uint32_t{3}));
    for (const CParam& patterns : {CParam(), CParam(uint32_t{1}), mixed, Patterns({""})})
    {
        EXPECT_FALSE(image.Query("zel.server", patterns, answer).Success()) << patterns.Serialize();
        EXPECT_TRUE(answer.IsNull());
    }
    EXPECT_TRUE(image.Query("zel.server", CParam(CParam::PT_LIST), answer).Success());
}
