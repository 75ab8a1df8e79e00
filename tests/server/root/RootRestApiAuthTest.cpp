// The REST authentication switches and the placeholder of the root.

#include "RootTestSupport.h"

#include "../LogCapture.h"

#include "CEngineApiBackend.h"
#include "COpS.h"
#include "CTxnS.h"

namespace
{
using RootTest::RootFixture;

constexpr const char* AUTH_LOG = "kvz.RestApiAuthController";

TEST_F(RootFixture, RestApiAuthSwitchesAreTheAdministratorsAndOnlyLogged)
{
    LogCapture log(AUTH_LOG);
    Build();
    EXPECT_EQ(log.Lines(),
              std::vector<std::string>{"DEBUG RestApiAuthController: RestApiAuthController initialized"});
    // Authentication stays on until the administrator says otherwise.
    EXPECT_EQ(Value("restapiauthIgnoreSid"), "0");
    EXPECT_EQ(Value("restapiauthDisableAuthentication"), "0");

    // Every requester but the API's token holder is refused, and nothing changes.
    for (const char* requester : {"zel.webservice", "zel.server", "zel.upload", "test"})
    {
        SCOPED_TRACE(requester);
        const ZEL::CRet refused = Engine().Transact(
            requester, {ZEL::COp("restapiauthDisableAuthentication", ZEL::COid(".0"), ZEL::CParam("1"))});
        Engine().WaitForEvents();
        EXPECT_FALSE(refused.Success());
        EXPECT_NE(refused.Message().find("writable only by the administrator role"), std::string::npos)
            << refused.Message();
        EXPECT_EQ(Value("restapiauthDisableAuthentication"), "0");
    }
    EXPECT_EQ(log.Lines().size(), 1u);

    const ZEL::CRet set =
        Engine().Transact(ZEL::CEngineApiBackend::REQUESTER,
                          {ZEL::COp("restapiauthDisableAuthentication", ZEL::COid(".0"), ZEL::CParam("1")),
                           ZEL::COp("restapiauthIgnoreSid", ZEL::COid(".0"), ZEL::CParam("true"))});
    Engine().WaitForEvents();
    ASSERT_TRUE(set.Success()) << set.Message();
    EXPECT_EQ(Value("restapiauthDisableAuthentication"), "1");
    const std::vector<std::string> expected = {
        "DEBUG RestApiAuthController: RestApiAuthController initialized",
        "DEBUG ExecuteOp: RestApiAuth setting updated: restapiauthDisableAuthentication = 1",
        "DEBUG ExecuteOp: RestApiAuth setting updated: restapiauthIgnoreSid = true",
    };
    EXPECT_EQ(log.Lines(), expected);

    // The values are kept across a restart.
    m_Server.reset();
    Build();
    EXPECT_EQ(Value("restapiauthDisableAuthentication"), "1");
}

TEST_F(RootFixture, RestApiAuthLogsNothingForAnotherLabel)
{
    Build();
    LogCapture log(AUTH_LOG);
    // Reaches the handler only when called directly; the group declares nothing else.
    RestApiAuthController controller(m_Server->GetServer());
    const size_t before = log.Lines().size();
    ZEL::COpS other(ZEL::COp("restapiauthOther", ZEL::COid(".0"), ZEL::CParam("1")));
    ZEL::CTxnS txn;
    controller.ExecuteOp(other, txn, Engine());
    EXPECT_EQ(log.Lines().size(), before);
}
}  // namespace
