/*
 * Builds schemas from small JSON texts and checks what they hold, refuse and answer afterwards.
 * Each test fills a fresh CSchema through LoadText, whose second argument is the source name that
 * turns up in error messages. Loads add up within one schema: a later text may extend a table of
 * an earlier one, and a refused text leaves what was loaded before. The lookups and the value
 * check then work on that accumulated state.
 */
#include <gtest/gtest.h>

#include "CSchema.h"

using ZEL::CSchema;

namespace
{
TEST(CSchemaTest, AFaultyFileIsLeftOutWholeWithItsError)
{
    // The error is a fragment searched for in the message, so the text around it may change but
    // the fragment itself may not.
    struct
    {
        const char* text;
        const char* error;
    } cases[] = {
        {"{", "not a JSON object"},
        {R"({"tablez": {}})", "unknown top-level field \"tablez\""},
        {R"({"tables": {"A": {"kind": "tree"}}})", "kind is \"group\" or \"list\""},
        {R"({"tables": {"A": {"variables": {"aX": {"type": "float"}}}}})", "unknown type \"float\""},
        // Text fields of another type: found by fuzzing, they ended the process with an exception.
        {R"({"tables": {"A": {"kind": {}}}})", "A: \"kind\" is a text"},
        {R"({"tables": {"A": {"variables": {"aX": {"type": 3}}}}})", "aX: \"type\" is a text"},
        {R"({"tables": {"A": {"variables": {"aX": {"access": true}}}}})", "aX: \"access\" is a text"},
        {R"({"tables": {"A": {"variables": {"aX": {"typ": "text"}}}}})", "unknown field \"typ\""},
        {R"({"tables": {"A": {"variables": {"a.X": {}}}}})", "hold no \".\" or \"%\""},
        {R"({"tables": {"A": {"variables": {"aX": {"type": "integer", "min": 5, "max": 1}}}}})", "\"min\" is above"},
        {R"({"tables": {"A": {"variables": {"aX": {"type": "integer", "max": 3, "default": 9}}}}})",
         "default \"9\" is not a valid value: out of range"},
        {R"({"tables": {"A": {"variables": {"aX": {"type": "enum"}}}}})", "an enum needs \"values\""},
        {R"({"tables": {"A": {"variables": {"aX": {"access": "action", "saved": true}}}}})", "never saved"},
        {R"({"tables": {"A": {"variables": {"aX": {"writeRole": "operator"}}}}})", "\"writeRole\" is \"administrator\""},
        {R"({"tables": {"A": {"variables": {"aX": {"writeRole": true}}}}})", "\"writeRole\" is \"administrator\""},
        {R"({"tables": {"A": {"variables": {"aX": {"access": "status", "writeRole": "administrator"}}}}})",
         "no client writers to restrict"},
        {R"({"tables": {"A": {"kind": "list", "rowStatus": "aNone"}}})", "is not one of its variables"},
        {R"({"tables": {"Taken": {"kind": "list"}}})", "table \"Taken\" declared differently before"},
        {R"({"tables": {"B": {"variables": {"takenX": {}}}}})", "variable \"takenX\" declared twice"},
        {R"({"conditions": {"c": {"table": "Taken", "source": "takenX", "fault": ["2"]}}})", "\"normal\" is a list"},
    };
    for (const auto& c : cases)
    {
        CSchema schema;
        // Some cases need something to collide with. Taken is declared here without a kind and so
        // is no list, which makes the later list declaration a conflict; takenX under table B is a
        // second declaration of the same variable.
        ASSERT_TRUE(schema.LoadText(R"({"tables": {"Taken": {"variables": {"takenX": {}}}}})", "base.json"));
        EXPECT_FALSE(schema.LoadText(c.text, "bad.json")) << c.text;
        // Stops the test on a wrong count, because the next lines read element 0.
        ASSERT_EQ(schema.Errors().size(), 1u);
        EXPECT_NE(schema.Errors()[0].find(c.error), std::string::npos) << schema.Errors()[0];
        EXPECT_NE(schema.Errors()[0].find("bad.json"), std::string::npos);
        // Nothing of the faulty file is kept; the good one stands.
        EXPECT_EQ(schema.Tables().size(), 1u) << c.text;
        EXPECT_EQ(schema.Vars().size(), 1u) << c.text;
    }
}

TEST(CSchemaTest, FilesMayEachAddVariablesToOneTable)
{
    CSchema schema;
    ASSERT_TRUE(schema.LoadText(R"({"tables": {"Unit": {"variables": {"unitStatus": {}}}}})", "core.json"));
    ASSERT_TRUE(schema.LoadText(R"({"tables": {"Unit": {"variables": {"unitModel": {}}}}})", "hw.json"));
    // The row status must name a variable of the table, so both are declared in one text.
    ASSERT_TRUE(schema.LoadText(R"({"tables": {"L": {"kind": "list", "rowStatus": "lRowStatus",
        "variables": {"lRowStatus": {"type": "integer"}}}}})", "a.json"));
    // Repeats the kind but gives no row status; the one from a.json has to survive the merge.
    ASSERT_TRUE(schema.LoadText(R"({"tables": {"L": {"kind": "list", "variables": {"lName": {}}}}})", "b.json"));
    EXPECT_EQ(schema.FindTable("Unit")->labels, (std::vector<std::string>{"unitStatus", "unitModel"}));
    EXPECT_EQ(schema.FindTable("L")->rowStatus, "lRowStatus");
    EXPECT_EQ(schema.OwnerTable("lName")->name, "L");
}

TEST(CSchemaTest, ValuesAreCheckedByType)
{
    CSchema schema;
    ASSERT_TRUE(schema.LoadText(R"({"tables": {"T": {"variables": {
        "tInt": {"type": "integer", "min": -5, "max": 5},
        "tBig": {"type": "integer"},
        "tEnum": {"type": "enum", "values": [1, 2, 10]},
        "tBool": {"type": "boolean"},
        "tAddr": {"type": "address"}}}}})", "t.json"));
    // tBig has no limits of its own and shows the widest range: -2^63 up to 2^64 - 1, where one
    // more is refused and the long row of nines must not wrap into an accepted number. For tEnum
    // "010" counts as decimal 10; read as octal it would be 8, which is not listed.
    struct
    {
        const char* label;
        const char* text;
        bool ok;
    } cases[] = {
        {"tInt", "5", true},      {"tInt", "-5", true},     {"tInt", "+3", true},   {"tInt", "6", false},
        {"tInt", "TRUE", true},   {"tInt", " 1", false},    {"tInt", "1.0", false}, {"tInt", "-", false},
        {"tBig", "18446744073709551615", true},             {"tBig", "18446744073709551616", false},
        {"tBig", "-9223372036854775808", true},             {"tBig", "99999999999999999999999999999", false},
        {"tEnum", "10", true},    {"tEnum", "010", true},   {"tEnum", "3", false},  {"tBool", "False", true},
        {"tBool", "2", false},    {"tAddr", "10.0.0.1", true}, {"tAddr", "fe80::1", true},
        {"tAddr", "10.0.0", false}, {"tAddr", "", false},
    };
    for (const auto& c : cases)
    {
        std::string why;
        EXPECT_EQ(CSchema::CheckValue(*schema.FindVar(c.label), c.text, why), c.ok) << c.label << " " << c.text;
        // A reason is given exactly when the value is refused; the string is new for each case, so
        // no earlier reason can linger.
        EXPECT_EQ(why.empty(), c.ok);
    }
}

TEST(CSchemaTest, UndeclaredLabelsBelongToTheTableWithTheLongestPrefix)
{
    CSchema schema;
    // Neither table declares variables, so only the label's start can decide.
    // "ipmxinputigmpAddress" begins with both table names, ignoring case, and the longer one wins.
    ASSERT_TRUE(schema.LoadText(R"({"tables": {"IpmxInput": {"kind": "list"}, "IpmxInputIgmp": {"kind": "list"}}})", "t"));
    EXPECT_EQ(schema.OwnerTable("ipmxinputigmpAddress")->name, "IpmxInputIgmp");
    EXPECT_EQ(schema.OwnerTable("ipmxinputState")->name, "IpmxInput");
    // Nothing is left after the prefix to name a column, so the label has no owner.
    EXPECT_EQ(schema.OwnerTable("ipmxinput"), nullptr);
    EXPECT_EQ(schema.OwnerTable("videoState"), nullptr);
}
}  // namespace
