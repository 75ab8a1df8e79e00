// The condition message builders and the tables' display names, called through the framework's
// registry by their keys as the framework calls them: on a read-only engine, and on a server's
// engine, which the two composing builders also publish into.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../platform/zel/FakeReadEngine.h"
#include "../../support/ZelTestServer.h"
#include "COid.h"
#include "CZelFunctorFactory.h"
#include "Path.h"

namespace
{
// Builds condition messages and table names through the functor registry and checks the text, the
// transition and the success flag. Input makes the parameter object a builder receives, and Call
// runs the builder by key and flattens its answer into a Built_t. Throughout, a new value of 1
// gives the normal text with transition 2, 2 gives the fault text with transition 3, and other
// values fail. Most tests use the read-only engine; the publishing test uses a server's engine, so
// that it can read back the syscondName rows.
ZEL::CParam Input(const ZEL::CParam& newVal, const std::string& label = "", const std::string& inst = "")
{
    ZEL::CParam in(ZEL::CParam::PT_OBJECT);
    // A null value leaves the key out altogether, which is how the tests present a missing newVal.
    if (!newVal.IsNull())
        in["newVal"] = newVal;
    in["label"] = ZEL::CParam(label);
    in["inst"] = ZEL::CParam(inst);
    return in;
}

// A missing message and an empty one both read as "" in msg, so hasMsg keeps them apart.
struct Built_t
{
    bool success;
    std::string msg;
    int32_t transition;
    bool hasMsg;
};

// The transition falls back to 0, which is neither the normal 2 nor the fault 3, so an answer
// without one cannot pass for either.
Built_t Call(const std::string& condition, const ZEL::CParam& in, ZEL::CDataEngine& engine)
{
    const ZEL::CRet ret = ZEL::CZelFunctorFactory::Call("korvalen.logmsg." + condition, in, engine);
    const ZEL::CParam& val = ret.Val();
    return {ret.Success(), val["msg"].ToString(""), val["transition"].ToInt32(0), !val["msg"].IsNull()};
}

class ConditionMessageTest : public ::testing::Test
{
protected:
    // The composing builders run on this engine too and must still return their text, although
    // there is nothing here to publish into.
    FakeReadEngine m_ReadOnly;
};

TEST_F(ConditionMessageTest, EachFixedBuilderGivesItsNormalAndFaultTexts)
{
    struct Case_t
    {
        const char* condition;
        const char* normal;
        const char* fault;
    };
    // The continuity and encoding conditions are absent because their texts depend on the
    // instance; they have their own table below.
    const Case_t cases[] = {
        {"hdcpipreceiverVideoAuthenticationErrCond", "Hdcp Ip Receiver Video Authentication Ok",
         "Hdcp Ip Receiver Video Authentication Error"},
        {"hdmiinputConnectionErrCond", "HDMI Input Connection OK", "HDMI Input Connection Error"},
        {"hdmiinputHdcpKeyInvalidCond", "HDMI Input HDCP Key Valid", "HDMI Input HDCP Key Invalid"},
        {"hdmioutputConnectionErrCond", "HDMI Output Connection OK", "HDMI Output Connection Error"},
        {"hdmioutputHdcpInvalidCond", "HDMI Output Hdcp OK", "HDMI Output Hdcp Error"},
        {"ipmxoutputResourceContentionCond", "H.26x stream is running normally",
         "H.26x may stutter due to share NIC with JPEG XS, please assign dedicated NIC"},
        {"videodecodeNotDecodingCond", "Video Decoding", "Video Not Decoding"},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.condition);
        // Label and instance are left empty, so these texts must come from the new value alone.
        const Built_t normal = Call(c.condition, Input(ZEL::CParam(int32_t{1})), m_ReadOnly);
        EXPECT_TRUE(normal.success);
        EXPECT_EQ(normal.msg, c.normal);
        EXPECT_EQ(normal.transition, 2);
        // The value may come as text, as the data model holds it.
        const Built_t fault = Call(c.condition, Input(ZEL::CParam("2")), m_ReadOnly);
        EXPECT_TRUE(fault.success);
        EXPECT_EQ(fault.msg, c.fault);
        EXPECT_EQ(fault.transition, 3);
    }
}

TEST_F(ConditionMessageTest, ANewValueOtherThanOneOrTwoFailsWithNoMessage)
{
    // The seven fixed builders and the two composing ones share this rule.
    const char* conditions[] = {"hdcpipreceiverVideoAuthenticationErrCond",
                                "hdmiinputConnectionErrCond",
                                "hdmiinputHdcpKeyInvalidCond",
                                "hdmioutputConnectionErrCond",
                                "hdmioutputHdcpInvalidCond",
                                "ipmxinputContinuityErrorCond",
                                "ipmxoutputResourceContentionCond",
                                "videodecodeNotDecodingCond",
                                "videoencodeNotEncodingCond"};
    // 0 and 3 are the nearest numbers outside the accepted pair, "abc" is text that is no number,
    // and the null one becomes a missing key in Input.
    const ZEL::CParam values[] = {ZEL::CParam(int32_t{0}), ZEL::CParam(int32_t{3}), ZEL::CParam("abc"),
                                  ZEL::CParam(ZEL::CParam::PT_NULL)};
    for (const char* condition : conditions)
    {
        for (const ZEL::CParam& value : values)
        {
            SCOPED_TRACE(std::string(condition) + " " + value.ToString("<missing>"));
            // Label and instance are well formed, so the value is the one thing that can make the
            // build fail.
            const Built_t built = Call(condition, Input(value, condition, ".1.1.1.1"), m_ReadOnly);
            EXPECT_FALSE(built.success);
            // A failed build must leave the message out, not return an empty text.
            EXPECT_FALSE(built.hasMsg);
        }
    }
}

// Continuity: the codec of the AV group (2 VCU) and the media of the stream type (2 audio, 3
// data); encoding: only the instance text ".2" is the H.26x encoder.
TEST_F(ConditionMessageTest, TheComposingBuildersNameTheCodecAndTheMediaOfTheInstance)
{
    struct Case_t
    {
        const char* condition;
        const char* inst;
        int32_t newVal;
        const char* msg;
        int32_t transition;
    };
    const char* continuity = "ipmxinputContinuityErrorCond";
    const char* encoding = "videoencodeNotEncodingCond";
    // In a continuity instance the first number picks the codec and the third the media:
    // ".2.1.2.1" with value 2 reads as VCU, Audio, Bad. The second number has no effect, as
    // ".2.2.1.1" shows. Encoding compares the whole text, so both ".2.1" and "2" without its dot
    // fall back to JPEG XS.
    const Case_t cases[] = {
        {continuity, ".1.1.1.1", 1, "JPEG XS Video Input RTP Continuity Good", 2},
        {continuity, ".2.1.2.1", 2, "VCU Audio Input RTP Continuity Bad", 3},
        {continuity, ".1.1.3.1", 2, "JPEG XS Data Input RTP Continuity Bad", 3},
        {continuity, ".2.2.1.1", 1, "VCU Video Input RTP Continuity Good", 2},
        // A stream type or group of no known kind, or no instance, reads as JPEG XS video.
        {continuity, ".3.1.7.1", 1, "JPEG XS Video Input RTP Continuity Good", 2},
        {continuity, "", 2, "JPEG XS Video Input RTP Continuity Bad", 3},
        {encoding, ".2", 1, "H.26x Video Encoding", 2},
        {encoding, ".1", 2, "JPEG XS Video Not Encoding", 3},
        {encoding, ".2.1", 1, "JPEG XS Video Encoding", 2},
        {encoding, "2", 2, "JPEG XS Video Not Encoding", 3},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(std::string(c.condition) + " " + c.inst);
        const Built_t built =
            Call(c.condition, Input(ZEL::CParam(c.newVal), c.condition, c.inst), m_ReadOnly);
        EXPECT_TRUE(built.success);
        EXPECT_EQ(built.msg, c.msg);
        EXPECT_EQ(built.transition, c.transition);
    }
}

TEST_F(ConditionMessageTest, TheComposedTextsArePublishedAsTheConditionRowsNameOnTheServersEngine)
{
    // Declared before the server, which works in this folder, so that the folder is still there
    // when the server is destroyed.
    QW::Path::CScopedRoot root;
    TestSupport::CZelTestServer zel(root.Folder());
    ASSERT_EQ(zel.Error(), "");
    ZEL::CServerDataEngine& engine = zel.Engine();
    auto rowName = [&](const std::string& label, const std::string& inst)
    {
        const ZEL::COid row(ZEL::COid::Format("v", label).OidStr() + inst);
        return engine.GetVar("test", "syscondName", row, false).Val().ToString("<none>");
    };

    EXPECT_EQ(Call("ipmxinputContinuityErrorCond",
                   Input(ZEL::CParam(int32_t{2}), "ipmxinputContinuityErrorCond", ".2.1.2.1"), engine)
                  .msg,
              "VCU Audio Input RTP Continuity Bad");
    // The text is checked twice, as the builder's return value above and as the stored row name
    // here, since either could go wrong without the other.
    EXPECT_EQ(rowName("ipmxinputContinuityErrorCond", ".2.1.2.1"), "VCU Audio Input RTP Continuity Bad");
    EXPECT_EQ(Call("videoencodeNotEncodingCond",
                   Input(ZEL::CParam(int32_t{1}), "videoencodeNotEncodingCond", ".2"), engine)
                  .msg,
              "H.26x Video Encoding");
    EXPECT_EQ(rowName("videoencodeNotEncodingCond", ".2"), "H.26x Video Encoding");

    // A failed build publishes nothing; a fixed builder never publishes.
    Call("videoencodeNotEncodingCond", Input(ZEL::CParam(int32_t{0}), "videoencodeNotEncodingCond", ".1"),
         engine);
    // Instance ".1" is used because ".2" already has a name from the successful call above, which
    // would hide whether this one published.
    EXPECT_EQ(rowName("videoencodeNotEncodingCond", ".1"), "<none>");
    Call("hdmiinputConnectionErrCond", Input(ZEL::CParam(int32_t{2}), "hdmiinputConnectionErrCond", ".1"),
         engine);
    // The value 2 is valid for this builder, so the missing row comes from its being a fixed
    // builder and not from a failure.
    EXPECT_EQ(rowName("hdmiinputConnectionErrCond", ".1"), "<none>");
    // Lets the events caused by the published rows be delivered before the server and its folder
    // go out of scope.
    engine.WaitForEvents();
}

TEST_F(ConditionMessageTest, EachTableHasItsDisplayNameWhateverTheInput)
{
    // The names are compared exactly, including case: "Hdmi Input" here, although the condition
    // messages write HDMI.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"hdmiinput", "Hdmi Input"},
        {"hdmioutput", "Hdmi Output"},
        {"videodecode", "Video Decode"},
        {"videoencode", "Video Encode"},
        {"hdcpipreceiver", "Hdcp Ip Receiver"},
        {"ipmxinput", "Ipmx Input"},
        {"ipmxoutput", "Ipmx Output"},
    };
    for (const auto& [table, name] : names)
    {
        SCOPED_TRACE(table);
        // One input is null and the other is filled in like a fault, to show that neither form
        // changes the name.
        for (const ZEL::CParam& in : {ZEL::CParam(), Input(ZEL::CParam(int32_t{2}), "x", ".1")})
        {
            // These keys have no "logmsg." part, so Call cannot be used. The answer differs as
            // well: the value is the text itself, not an object with a msg entry.
            const ZEL::CRet ret = ZEL::CZelFunctorFactory::Call("korvalen." + table, in, m_ReadOnly);
            EXPECT_TRUE(ret.Success());
            EXPECT_EQ(ret.Val().ToString(""), name);
        }
    }
}
}  // namespace
