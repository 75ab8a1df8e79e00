/*
 * Feeds key=value text to a parser, from memory through FromText and from files under a private
 * root, and checks the values it finds. GetValue returns the caller's default when the key is
 * missing or nothing was loaded.
 */
#include "CEnvBlock.h"
#include "Path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{
QW::CEnvBlock FromText(const std::string& text)
{
    return QW::CEnvBlock(QW::CSlice<unsigned char>::Copy(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

TEST(CEnvBlockTest, ParsesKeyValueLines)
{
    // Blanks around a value go before its quotes do, so spaced keeps its inner blanks. Only a
    // matching pair of quotes is removed, a line splits at its first equals sign, and a repeated
    // key takes its last value.
    const QW::CEnvBlock block = FromText(
        "# comment=ignored\n"
        "  version =  2.4.1  \r\n"
        "productId=\"0x1234\"\n"
        "korvalenDir='/rfs/a'\n"
        "mixed=\"half'\n"
        "lone=\"\n"
        "  # indented=comment\n"
        "no equals here\n"
        "=novalue\n"
        "empty=\n"
        "inner=a=b\n"
        "spaced=\" padded \"\n"
        "version=2.5.0\n"
        "last=no newline");
    ASSERT_TRUE(block.IsLoaded());
    // The dash as default tells a missing key from empty, whose value is an empty string.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"version", "2.5.0"},   {"productId", "0x1234"}, {"korvalenDir", "/rfs/a"}, {"mixed", "\"half'"},
        {"lone", "\""},         {"empty", ""},           {"inner", "a=b"},          {"spaced", " padded "},
        {"last", "no newline"}, {"comment", "-"},        {"# comment", "-"},        {"", "-"},
        {"indented", "-"},      {"no equals here", "-"}};
    for (const auto& [key, value] : cases)
        EXPECT_EQ(block.GetValue(key, "-"), value) << "key \"" << key << "\"";
}

TEST(CEnvBlockTest, ReadsAFileUnderTheRoot)
{
    QW::Path::CScopedRoot root;
    std::filesystem::create_directories(root("/rfs/active/etc"));
    std::ofstream(root("/rfs/active/etc/version")) << "productId=42\nversion=1.0\n";

    const QW::CEnvBlock file("/rfs/active/etc/version");
    EXPECT_TRUE(file.IsLoaded());
    EXPECT_EQ(file.GetValue("productId", ""), "42");
    EXPECT_EQ(file.GetValue("version", ""), "1.0");

    const QW::CEnvBlock missing("/rfs/active/etc/none");
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_EQ(missing.GetValue("productId", "def"), "def");

    // The filler alone fills the limit and the rest adds 11 bytes, so the whole file is refused,
    // not read in part.
    std::ofstream(root("/big")) << std::string(QW::CEnvBlock::kMaxBytes, '#') << "\nkey=value\n";
    EXPECT_FALSE(QW::CEnvBlock("/big").IsLoaded());

    // With parentheses instead of braces this line would declare a function.
    const QW::CEnvBlock noBuffer{QW::CSlice<unsigned char>()};
    EXPECT_FALSE(noBuffer.IsLoaded());
    EXPECT_EQ(noBuffer.GetValue("k", "d"), "d");
}
}  // namespace
