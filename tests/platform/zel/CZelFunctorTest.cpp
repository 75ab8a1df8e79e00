/*
 * Registers functors under string keys and runs them through CZelFunctorFactory::Call, which finds
 * the creator for a key and hands back the functor's result. Input goes in as a CParam, and output
 * comes back in Val of the CRet, either as named members or as one bare value. Creators enter a
 * shared map when constructed and leave it when destroyed, and a key that is taken stays with its
 * first creator. Two static creators hold their keys for the whole run, which the second test uses
 * to try a latecomer against one of them.
 */
#include "CZelFunctor.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "CZelFunctorCreator.h"
#include "CZelFunctorFactory.h"
#include "FakeReadEngine.h"

using ZEL::CDataEngine;
using ZEL::CParam;
using ZEL::CRet;
using ZEL::CZelFunctor;
using ZEL::CZelFunctorCreator;
using ZEL::CZelFunctorFactory;

namespace
{
// A message builder in the shape the condition builders have.
class TestCondMsgBuilder : public CZelFunctor
{
public:
    // Picks text and transition by newVal: 1 gives the normal message with transition 2, and 2
    // gives the fault message with transition 3. Other values, such as 5 or 0, end in the default
    // branch without a message.
    CRet Execute(const CParam& in, CDataEngine&) override
    {
        CRet ret(true);
        switch (in["newVal"].ToInt32(0))
        {
            case 1:
                ret.Val()["msg"] = CParam("Test is back to normal at " + in["inst"].ToString());
                ret.Val()["transition"] = CParam(int32_t{2});
                break;
            case 2:
                ret.Val()["msg"] = CParam("Test fault at " + in["inst"].ToString());
                ret.Val()["transition"] = CParam(int32_t{3});
                break;
            // The result starts out successful, so an unknown value has to be turned into a
            // failure here.
            default: ret.Success(false); break;
        }
        return ret;
    }
};

// Ignores its input and returns a bare value, so a call with an empty CParam is enough.
class TestInstFunctor : public CZelFunctor
{
public:
    CRet Execute(const CParam&, CDataEngine&) override
    {
        CRet ret(true);
        ret.Val() = CParam("Test Table");
        return ret;
    }
};

// Shows that Call catches what a functor throws and reports it as a failure with a message.
class ThrowingFunctor : public CZelFunctor
{
public:
    CRet Execute(const CParam&, CDataEngine&) override { throw std::runtime_error("broken"); }
};

const CZelFunctorCreator<TestCondMsgBuilder> s_Builder("korvalen.logmsg.testFaultCond");
const CZelFunctorCreator<TestInstFunctor> s_Inst("korvalen.testtable");
}  // namespace

TEST(CZelFunctorTest, FactoryCreatesCallsAndDeletes)
{
    FakeReadEngine engine;
    CParam in;
    in["newVal"] = CParam(int32_t{2});
    in["label"] = CParam("testFaultCond");
    in["inst"] = CParam(".1");
    const CRet fault = CZelFunctorFactory::Call("korvalen.logmsg.testFaultCond", in, engine);
    ASSERT_TRUE(fault.Success());
    EXPECT_EQ(fault.Val()["msg"].ToString(), "Test fault at .1");
    EXPECT_EQ(fault.Val()["transition"].ToInt32(), 3);

    in["newVal"] = CParam(int32_t{5});
    EXPECT_FALSE(CZelFunctorFactory::Call("korvalen.logmsg.testFaultCond", in, engine).Success());
    EXPECT_EQ(CZelFunctorFactory::Call("korvalen.testtable", CParam(), engine).Val().ToString(), "Test Table");

    EXPECT_FALSE(CZelFunctorFactory::Call("korvalen.none", in, engine).Success());
    CZelFunctorCreator<ThrowingFunctor> throwing("korvalen.throwing");
    const CRet thrown = CZelFunctorFactory::Call("korvalen.throwing", in, engine);
    EXPECT_FALSE(thrown.Success());
    EXPECT_FALSE(thrown.Message().empty());
}

TEST(CZelFunctorTest, FirstCreatorKeepsTheKeyAndEachRemovesOnlyItsOwnEntry)
{
    // A reference to the live map, so entries that creators add or remove later show up through
    // it.
    auto& map = CZelFunctorFactory::GetFunctorCreatorMap();
    {
        // A second creator of a taken key is not used, and its end leaves the first in place.
        CZelFunctorCreator<ThrowingFunctor> late("korvalen.testtable");
        EXPECT_EQ(map.at("korvalen.testtable"), &s_Inst);
    }
    ASSERT_EQ(map.count("korvalen.testtable"), 1u);
    EXPECT_EQ(map.at("korvalen.testtable"), &s_Inst);

    // The optional lets the test end this registration halfway and then look for the freed key.
    std::optional<CZelFunctorCreator<TestInstFunctor>> own;
    own.emplace("korvalen.owntable");
    EXPECT_TRUE(CZelFunctorFactory::IsRegistered("korvalen.owntable"));
    own.reset();
    EXPECT_FALSE(CZelFunctorFactory::IsRegistered("korvalen.owntable"));
    // A key freed by its creator can be taken again.
    CZelFunctorCreator<TestCondMsgBuilder> again("korvalen.owntable");
    EXPECT_EQ(map.at("korvalen.owntable"), &again);
}
