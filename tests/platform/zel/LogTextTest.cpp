#include <gtest/gtest.h>

#include <string>

#include "LogText.h"

TEST(LogText, EscapesWhatCouldForgeALineOrReachATerminal)
{
    const struct
    {
        std::string text;
        std::string logged;
    } cases[] = {
        {"plain text, 1.2.3", "plain text, 1.2.3"},
        {"a\nERROR forged line", "a\\nERROR forged line"},
        {"cr\rtab\t", "cr\\rtab\\t"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
        {"back\\slash\\n", "back\\\\slash\\\\n"},  // a real backslash never reads as an escape
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa5", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa5"},
        {"c1 \xc2\x85 \xc2\x9b", "c1 \\u0085 \\u009b"},           // NEL and CSI as UTF-8
        {"ls \xe2\x80\xa8 ps \xe2\x80\xa9", "ls \\u2028 ps \\u2029"},
        {"lone \xff \x80 \xc3", "lone \\xff \\x80 \\xc3"},
        {"overlong \xc0\xaf \xe0\x80\xaf", "overlong \\xc0\\xaf \\xe0\\x80\\xaf"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
        {"too big \xf4\x90\x80\x80", "too big \\xf4\\x90\\x80\\x80"},
        {"cut \xe2\x82", "cut \\xe2\\x82"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ZEL::LogText(c.text), c.logged) << c.logged;
    }
}
