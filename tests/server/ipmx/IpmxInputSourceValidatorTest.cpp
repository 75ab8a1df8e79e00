#include "IpmxInputSourceValidator.h"

#include "IpmxInputTestSupport.h"

#include "CValidatorCreator.h"

#include <string>

namespace
{
// The validator as the engine runs it on client row operations of the IGMP source table, over
// lists without an owner (the validator needs none).
class IpmxInputSourceValidatorTest : public IpmxInputFixture
{
protected:
    void SetUp() override
    {
        IpmxInputFixture::SetUp();
        Engine().CreateList("IpmxInputIgmp", ".1", nullptr);
        Engine().CreateList("IpmxInputIgmp", ".2", nullptr);
    }
    // A row named by its stream and source ("stream.a.b.c.d").
    ZEL::CRet Create(const std::string& row)
    {
        const ZEL::COid inst(row);
        const std::string source = inst.OidSubStrR(4);
        return m_Board.CreateSourceRow(row.substr(0, row.size() - source.size()), source.substr(1));
    }
    // Rows of both groups and several streams: the limit counts them all.
    static std::string Row(unsigned i)
    {
        return "." + std::to_string(i % 2 + 1) + ".1." + std::to_string(i % 3 + 1) + ".1.10.0.0." +
               std::to_string(i + 1);
    }
};

TEST_F(IpmxInputSourceValidatorTest, RegisteredUnderItsKey)
{
    EXPECT_TRUE(IpmxInputSourceValidator::IsRegistered());
    EXPECT_TRUE(ZEL::CValidatorCreator::IsRegistered("korvalen.ipRowStatus"));
}

TEST_F(IpmxInputSourceValidatorTest, RefusesAMulticastSourceWithItsMessage)
{
    for (const char* row : {".1.1.1.1.239.1.1.1", ".2.1.2.1.224.0.0.1", ".1.1.1.1.0.0.0.0"})
    {
        const ZEL::CRet ret = Create(row);
        EXPECT_FALSE(ret.Success()) << row;
        EXPECT_NE(ret.Message().find("Only Unicast addresses are allowed in the IGMP filter"),
                  std::string::npos)
            << ret.Message();
        EXPECT_EQ(Value("ipmxinputigmpRowStatus", row), "<none>") << "nothing created";
    }
    EXPECT_TRUE(Create(".2.1.2.1.10.0.0.7").Success());
}

TEST_F(IpmxInputSourceValidatorTest, EveryWriteOfARowsSourceMustBeUnicastAndACreationMustGiveOne)
{
    ASSERT_TRUE(Create(".1.1.1.1.10.0.0.7").Success());
    auto write = [&](const std::string& source)
    {
        return Engine().Transact(
            "test", {ZEL::COp("ipmxinputigmpIpAddress", ZEL::COid(".1.1.1.1.10.0.0.7"), source)});
    };
    for (const char* source : {"239.1.1.1", "0.0.0.0", "255.255.255.255"})
    {
        const ZEL::CRet ret = write(source);
        EXPECT_FALSE(ret.Success()) << source;
        EXPECT_NE(ret.Message().find("Only Unicast addresses are allowed in the IGMP filter"),
                  std::string::npos)
            << source << ": " << ret.Message();
    }
    EXPECT_EQ(Value("ipmxinputigmpIpAddress", ".1.1.1.1.10.0.0.7"), "10.0.0.7");
    EXPECT_TRUE(write("10.0.0.8").Success());

    // A creation whose source is a group, or that gives none, is refused like one named by a group.
    ZEL::CParam group(ZEL::CParam::PT_OBJECT);
    group["ipmxinputigmpIpAddress"] = ZEL::CParam(std::string("239.1.1.1"));
    for (const ZEL::CParam& data : {group, ZEL::CParam(ZEL::CParam::PT_OBJECT)})
    {
        const ZEL::CRet ret =
            Engine().CreateRow("test", "IpmxInputIgmp", ZEL::COid(".1.1.1.1.10.0.0.9"), data);
        EXPECT_FALSE(ret.Success()) << data.ToString();
        EXPECT_NE(ret.Message().find("Only Unicast addresses are allowed in the IGMP filter"),
                  std::string::npos)
            << ret.Message();
        EXPECT_EQ(Value("ipmxinputigmpRowStatus", ".1.1.1.1.10.0.0.9"), "<none>");
    }
}

TEST_F(IpmxInputSourceValidatorTest, SixtyFifthRowIsRefusedButAFullTableCanBeEmptied)
{
    for (unsigned i = 0; i < IpmxInputSourceValidator::MAX_ROWS; ++i)
    {
        const ZEL::CRet ret = Create(Row(i));
        ASSERT_TRUE(ret.Success()) << Row(i) << ": " << ret.Message();
    }
    for (const char* row : {".1.1.1.1.10.0.1.1", ".1.1.1.1.239.0.1.1"})
    {
        const ZEL::CRet ret = Create(row);
        EXPECT_FALSE(ret.Success());
        EXPECT_NE(ret.Message().find("Unit supports a maximum of 64 IGMP addresses."), std::string::npos)
            << "the limit is looked at first: " << ret.Message();
    }
    for (unsigned i = 0; i < IpmxInputSourceValidator::MAX_ROWS; ++i)
    {
        const ZEL::CRet ret = Engine().DestroyRow("test", "IpmxInputIgmp", ZEL::COid(Row(i)));
        ASSERT_TRUE(ret.Success()) << Row(i) << ": " << ret.Message();
    }
    EXPECT_TRUE(Create(".1.1.1.1.10.0.1.1").Success());
}
}  // namespace
