// The NDI input and output settings on a unit's data model: rows made and removed by clients, and
// the validators that refuse an empty name, URL or stream name, withdrawn with their owners.

#include "NdiInput.h"
#include "NdiOutput.h"

#include "../../support/ZelTestServer.h"
#include "CSchedule.h"
#include "Path.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace
{
using Columns_t = std::map<std::string, std::string>;

// Runs both NDI owners against a real data engine. Changes go in as a client's would, through
// CreateRow and Transact, so that the validators get to refuse them, and the helpers hand back the
// refusal text for comparison.
class NdiSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a server
        // that did not start.
        ASSERT_EQ(m_Zel.Error(), "");
        m_Input = std::make_unique<NdiInput>(m_Zel.Server(), ZEL::COid(".1"), m_Schedule);
        m_Output = std::make_unique<NdiOutput>(m_Zel.Server(), ZEL::COid(".1"), m_Schedule);
    }

    ZEL::CServerDataEngine& Engine() { return m_Zel.Engine(); }
    // "" when the row is made, else the refusal's message.
    std::string Create(const std::string& list, const std::string& row, const Columns_t& columns)
    {
        // An object even when there are no columns, so an empty map asks for a row with no field
        // given.
        ZEL::CParam data(ZEL::CParam::PT_OBJECT);
        for (const auto& [column, value] : columns)
            data[column] = ZEL::CParam(value);
        const ZEL::CRet ret = Engine().CreateRow("test", list, ZEL::COid(row), data);
        return ret.Success() ? "" : ret.Message();
    }
    std::string Write(const std::string& label, const std::string& row, const std::string& value)
    {
        const ZEL::CRet ret =
            Engine().Transact("test", {ZEL::COp(label, ZEL::COid(row), ZEL::CParam(value))});
        return ret.Success() ? "" : ret.Message();
    }
    std::string Value(const std::string& label, const std::string& row)
    {
        return Engine().GetVar("test", label, ZEL::COid(row)).Val().ToString("<none>");
    }

    // Declaration order matters: the server needs the root's folder, and the two owners, declared
    // last, are destroyed before the schedule and server they were given.
    QW::Path::CScopedRoot m_Root;
    TestSupport::CZelTestServer m_Zel{m_Root.Folder()};
    QW::CSchedule m_Schedule;
    std::unique_ptr<NdiInput> m_Input;
    std::unique_ptr<NdiOutput> m_Output;
};

// Looks for the text anywhere in the message, so wording around it does no harm.
bool Names(const std::string& message, const std::string& text)
{
    return message.find(text) != std::string::npos;
}

TEST_F(NdiSettingsTest, AnInputRowNeedsANameFirstAndThenASourceUrl)
{
    const std::string name = "The ndi input name cannot be empty";
    const std::string url = "The ndi input source url cannot be empty";
    struct Case_t
    {
        Columns_t columns;
        std::string refusal;  // "" when accepted
    };
    // The accepted case has to come last, as the refused ones must find row .1.1 absent. With both
    // fields missing just the name is reported, and a single space counts as a name.
    const Case_t cases[] = {
        {{}, name},
        {{{"ndiinputSourceUrl", "ndi://studio"}}, name},
        {{{"ndiinputName", "Camera 1"}}, url},
        {{{"ndiinputName", " "}, {"ndiinputSourceUrl", "x"}}, ""},
    };
    for (const Case_t& c : cases)
    {
        const std::string message = Create("NdiInput", ".1.1", c.columns);
        if (c.refusal.empty())
        {
            EXPECT_EQ(message, "");
            continue;
        }
        EXPECT_TRUE(Names(message, c.refusal)) << message;
        EXPECT_FALSE(Names(message, c.refusal == name ? url : name)) << "one message only: " << message;
        EXPECT_EQ(Value("ndiinputName", ".1.1"), "<none>") << "nothing is made";
    }
    // The space is stored as given, not trimmed to an empty name.
    EXPECT_EQ(Value("ndiinputName", ".1.1"), " ");

    // A write that empties a field is refused and keeps what was there; others pass untouched.
    EXPECT_TRUE(Names(Write("ndiinputSourceUrl", ".1.1", ""), url));
    EXPECT_EQ(Value("ndiinputSourceUrl", ".1.1"), "x");
    EXPECT_EQ(Write("ndiinputSourceUrl", ".1.1", "ndi://host/source"), "");
    EXPECT_EQ(Value("ndiinputSourceUrl", ".1.1"), "ndi://host/source");

    // Removing the row is not held up by the checks, although its name and URL go with it.
    EXPECT_TRUE(Engine().DestroyRow("test", "NdiInput", ZEL::COid(".1.1")).Success());
    EXPECT_EQ(Value("ndiinputName", ".1.1"), "<none>");
}

TEST_F(NdiSettingsTest, AnOutputRowNeedsAStreamNameAndTheChecksGoWithTheirOwners)
{
    const std::string empty = "The ndi output stream name cannot be empty";
    // A column left out and one given as empty are refused alike.
    EXPECT_TRUE(Names(Create("NdiOutput", ".1.1", {}), empty));
    EXPECT_TRUE(Names(Create("NdiOutput", ".1.1", {{"ndioutputStreamName", ""}}), empty));
    EXPECT_EQ(Create("NdiOutput", ".1.1", {{"ndioutputStreamName", " "}}), "");
    EXPECT_TRUE(Names(Write("ndioutputStreamName", ".1.1", ""), empty));

    // Destroying the owners withdraws their validators, while the row made above stays in the
    // engine. The same empty write that was just refused now succeeds, and so does an input row
    // with neither name nor URL.
    m_Output.reset();
    m_Input.reset();
    EXPECT_EQ(Write("ndioutputStreamName", ".1.1", ""), "") << "no check is left behind";
    EXPECT_EQ(Create("NdiInput", ".1.3", {}), "");
}
}  // namespace
