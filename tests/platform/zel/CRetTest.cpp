/*
 * Checks CRet, a result that joins a success flag with a value, a message and a code, either made
 * whole by Fail or filled in step by step.
 */
#include "CRet.h"

#include <gtest/gtest.h>

using ZEL::CParam;
using ZEL::CRet;

TEST(CRetTest, SuccessAndFailure)
{
    const CRet ok;
    EXPECT_TRUE(ok.Success());
    EXPECT_TRUE(ok.Val().IsNull());
    EXPECT_TRUE(ok.Message().empty());
    EXPECT_FALSE(CRet(false).Success());

    // Code 0 does not mean success here: the flag alone decides, so callers must test Success.
    const CRet fail = CRet::Fail("Multicast address out of range", CParam(), 0);
    EXPECT_FALSE(fail.Success());
    EXPECT_EQ(fail.Message(), "Multicast address out of range");
    EXPECT_EQ(fail.Code(), 0);
    EXPECT_TRUE(fail.Val().IsNull());

    const CRet coded = CRet::Fail("refused", CParam("detail"), 42);
    EXPECT_EQ(coded.Code(), 42);
    EXPECT_EQ(coded.Val().ToString(), "detail");
}

TEST(CRetTest, BuildersFillTheValueAndCanFail)
{
    CRet ret(true);
    // Val gives access to the stored value itself, so members written through it stay in the
    // result, and Success(false) can still turn it into a failure afterwards.
    ret.Val()["msg"] = CParam("HDMI input connection error");
    ret.Val()["transition"] = CParam(int32_t{3});
    EXPECT_EQ(ret.Val()["msg"].ToString(), "HDMI input connection error");
    EXPECT_EQ(ret.Val()["transition"].ToInt32(), 3);
    ret.Success(false);
    EXPECT_FALSE(ret.Success());
}
