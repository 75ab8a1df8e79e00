/*
 * Exercises the validator registry through CValidatorCreator::Validate with three small
 * validators: one that decides by value and engine state, one with a fixed refusal and one that
 * throws. A creator object enters its own address in the map behind GetValidatorMap and takes it
 * out when it is destroyed, so the lifetime of a creator decides which validator answers for a
 * key. One creator is static and lasts for the whole run; the others are locals with keys of their
 * own, so the tests do not disturb each other through the shared map.
 */
#include "CValidator.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "CConcreteValidatorCreator.h"
#include "COpS.h"
#include "CTxnS.h"
#include "CValidatorCreator.h"
#include "FakeReadEngine.h"

using ZEL::CConcreteValidatorCreator;
using ZEL::COp;
using ZEL::COpS;
using ZEL::CParam;
using ZEL::CRet;
using ZEL::CTxnS;
using ZEL::CValidator;
using ZEL::CValidatorCreator;
using ZEL::GetValidatorMap;

namespace
{
// Accepts values below 10 and reads the engine's view to show it reaches the validator.
class LimitValidator : public CValidator
{
public:
    // The value is checked before the engine is read, so 10 or more gets its own message whatever
    // testLimitBlocked holds. 9 passes, while even 1 is refused once that variable is 1.
    CRet ValidateOp(COpS&, CTxnS&, const CParam& value, const ZEL::CDataEngine& engine) const override
    {
        if (value.ToUInt32() >= 10)
        {
            return CRet::Fail("Value must be below 10", CParam(), 0);
        }
        if (engine.GetVar("zel.server", "testLimitBlocked", ".0").Val().ToUInt32() == 1)
        {
            return CRet(false);  // no message: the default one applies
        }
        return CRet(true);
    }
};

// Refuses everything with a text LimitValidator does not use, so the message shows which creator
// served the key.
class OtherValidator : public CValidator
{
public:
    CRet ValidateOp(COpS&, CTxnS&, const CParam&, const ZEL::CDataEngine&) const override
    {
        return CRet::Fail("other", CParam(), 0);
    }
};

// Lets an exception out of ValidateOp; Validate is expected to turn it into a failed result with a
// message.
class ThrowingValidator : public CValidator
{
public:
    CRet ValidateOp(COpS&, CTxnS&, const CParam&, const ZEL::CDataEngine&) const override
    {
        throw std::runtime_error("broken");
    }
};

// Built during static initialisation, as the components' creators are.
const CConcreteValidatorCreator<LimitValidator> s_LimitCreator("test.limit");

// Wraps the value in a single operation on testLimitValue at .1. The label matters: the default
// refusal text is built from it.
CRet Validate(const std::string& key, const CParam& value, const ZEL::CDataEngine& engine)
{
    COpS ops(COp("testLimitValue", ".1", value));
    CTxnS txn("zel.webservice");
    return CValidatorCreator::Validate(key, ops, txn, value, engine);
}
}  // namespace

TEST(CValidatorTest, StaticCreatorIsRegisteredAndValidates)
{
    ASSERT_EQ(GetValidatorMap().count("test.limit"), 1u);
    EXPECT_EQ(GetValidatorMap().at("test.limit"), &s_LimitCreator);

    FakeReadEngine engine;
    EXPECT_TRUE(Validate("test.limit", CParam("9"), engine).Success());
    const CRet refused = Validate("test.limit", CParam("10"), engine);
    EXPECT_FALSE(refused.Success());
    EXPECT_EQ(refused.Message(), "Value must be below 10");

    engine.Set("testLimitBlocked", ".0", "1");
    const CRet silent = Validate("test.limit", CParam("1"), engine);
    EXPECT_FALSE(silent.Success());
    EXPECT_EQ(silent.Message(), "Invalid value for testLimitValue");
}

TEST(CValidatorTest, MissingOrThrowingValidatorRefusesWithAMessage)
{
    FakeReadEngine engine;
    const CRet missing = Validate("test.none", CParam("1"), engine);
    EXPECT_FALSE(missing.Success());
    EXPECT_FALSE(missing.Message().empty());
    EXPECT_FALSE(CValidatorCreator::IsRegistered("test.none"));

    CConcreteValidatorCreator<ThrowingValidator> throwing("test.throwing");
    const CRet thrown = Validate("test.throwing", CParam("1"), engine);
    EXPECT_FALSE(thrown.Success());
    EXPECT_FALSE(thrown.Message().empty());
}

TEST(CValidatorTest, LaterCreatorReplacesAKeyAndEachRemovesOnlyItsOwnEntry)
{
    FakeReadEngine engine;
    {
        // The optionals let the test end each creator at a chosen point. emplace builds the
        // creator in place, so its address is the one in the map.
        std::optional<CConcreteValidatorCreator<LimitValidator>> first;
        first.emplace("test.swap");
        std::optional<CConcreteValidatorCreator<OtherValidator>> replacing;
        replacing.emplace("test.swap");
        EXPECT_EQ(GetValidatorMap().at("test.swap"), &*replacing);
        EXPECT_EQ(Validate("test.swap", CParam("1"), engine).Message(), "other");
        replacing.reset();
        // The replacement took its own entry away; the earlier creator does not come back.
        EXPECT_EQ(GetValidatorMap().count("test.swap"), 0u);
        // The key is already gone here, so the destructor has to cope with finding no entry.
        first.reset();
        EXPECT_EQ(GetValidatorMap().count("test.swap"), 0u);
    }
    {
        // The earlier creator going away leaves the replacement in place.
        std::optional<CConcreteValidatorCreator<OtherValidator>> first;
        first.emplace("test.pair");
        CConcreteValidatorCreator<LimitValidator> second("test.pair");
        // Removal must compare the entry with the creator's own address; erasing by key alone
        // would drop the entry of second.
        first.reset();
        ASSERT_EQ(GetValidatorMap().count("test.pair"), 1u);
        EXPECT_EQ(GetValidatorMap().at("test.pair"), &second);
        EXPECT_EQ(Validate("test.pair", CParam("10"), engine).Message(), "Value must be below 10");
    }
    EXPECT_EQ(GetValidatorMap().count("test.pair"), 0u);
}
