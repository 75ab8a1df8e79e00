/*
 * Tests how DiscoverFeatures fills its support table from the JSON feature file and answers
 * queries from it. Each file case writes the text under a private board root, starts capturing the
 * log, calls Init and then compares the error lines and the set of supported features. The later
 * tests cover numbers outside the table, the state before Init, a second Init that fails, and the
 * single Instance(). The root and the file have to be in place before Init, which is when the file
 * is read.
 */
#include "DiscoverFeatures.h"

#include "BoardFiles.h"
#include "LogCapture.h"

#include "Path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace
{
// A fresh table for each test; the process itself only ever uses Instance().
class Features : public DiscoverFeatures
{
public:
    Features() = default;
};

// Asks for each index below FEATURE_COUNT, so it stays inside the table and does not cause the
// out-of-range error.
std::set<unsigned> SupportedOf(const DiscoverFeatures& features)
{
    std::set<unsigned> supported;
    for (unsigned f = 0; f < DiscoverFeatures::FEATURE_COUNT; ++f)
    {
        if (features.IsFeatureSupported(DiscoverFeatures::Feature_e(f)))
            supported.insert(f);
    }
    return supported;
}

size_t CountLines(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

struct FileCase
{
    // Becomes part of the test's name through the generator below, so it must be unique and made
    // of letters and digits.
    const char* name;
    const char* text;  // nullptr: no feature file at all
    std::set<unsigned> supported;
    std::vector<std::string> errors;  // exactly these error lines, in this order
};

class DiscoverFeaturesFileTest : public ::testing::TestWithParam<FileCase>
{
};

TEST_P(DiscoverFeaturesFileTest, TableFromTheFeatureFile)
{
    const FileCase& c = GetParam();
    QW::Path::CScopedRoot root;
    if (c.text != nullptr)
    {
        ASSERT_TRUE(BoardFiles::Put(DiscoverFeatures::FEATURES_FILE, c.text));
    }
    // Capturing starts before Init so that its errors are seen.
    LogCapture log("kvz.discoverfeatures");
    Features features;
    features.Init();

    // Gathered before SupportedOf runs, because queries write to the same log category. Lines of
    // other levels are dropped, so extra debug output does not break a case.
    std::vector<std::string> errors;
    for (const std::string& line : log.Lines())
    {
        if (line.rfind("ERROR ", 0) == 0)
            errors.push_back(line);
    }
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(SupportedOf(features), c.supported);
}

// A missing file, broken JSON and a file without the BaseFeatures member all end in this same
// error.
const std::string kNoBase = "ERROR DiscoverBaseFeatures unable to find BASE_FEATURES";
const std::string kUnknown = "ERROR DiscoverBaseFeatures Unknown feature state";

// The state text is compared exactly: "supported" is unknown and logs an error, while
// "Unsupported" is known and logs none. In LaterEntryOverwrites feature 4 goes from unsupported to
// supported, and feature 5 is supported until its second entry, with an empty state, clears it.
// Number 8 is the first one past the table; such an entry is skipped with an error and reading
// goes on, so feature 3 after it is still set.
INSTANTIATE_TEST_SUITE_P(
    Files, DiscoverFeaturesFileTest,
    ::testing::Values(
        FileCase{"OnlyFeatureTwo",
                 R"({"BaseFeatures": {"a": {"Feature_e": 2, "SupportState": "Supported"}}})",
                 {2},
                 {}},
        FileCase{"LowerCaseStateIsUnknown",
                 R"({"BaseFeatures": {"a": {"Feature_e": 2, "SupportState": "supported"}}})",
                 {},
                 {kUnknown}},
        FileCase{"MissingFile", nullptr, {}, {kNoBase}},
        FileCase{"MalformedFile", R"({"BaseFeatures": {"a": )", {}, {kNoBase}},
        FileCase{"NoBaseFeaturesMember",
                 R"({"Features": {"a": {"Feature_e": 2, "SupportState": "Supported"}}})",
                 {},
                 {kNoBase}},
        FileCase{"EveryFeatureAndOtherMembersIgnored",
                 R"({"Version": 3, "BaseFeatures": {
                       "f0": {"Feature_e": 0, "SupportState": "Supported"},
                       "f1": {"Feature_e": 1, "SupportState": "Supported", "Note": "x"},
                       "f3": {"Feature_e": 3, "SupportState": "Unsupported"},
                       "f7": {"Feature_e": 7, "SupportState": "Supported"}}})",
                 {0, 1, 7},
                 {}},
        // Entries are read in order, so the last one of an index decides; an unknown state clears it.
        FileCase{"LaterEntryOverwrites",
                 R"({"BaseFeatures": {
                       "a": {"Feature_e": 4, "SupportState": "Unsupported"},
                       "b": {"Feature_e": 4, "SupportState": "Supported"},
                       "c": {"Feature_e": 5, "SupportState": "Supported"},
                       "d": {"Feature_e": 5, "SupportState": ""}}})",
                 {4},
                 {kUnknown}},
        // Without a number the entry names feature 0; without a state it is an unknown one.
        FileCase{"AbsentFieldsReadAsZeroAndEmpty",
                 R"({"BaseFeatures": {"a": {"SupportState": "Supported"}, "b": {"Feature_e": 6}}})",
                 {0},
                 {kUnknown}},
        FileCase{
            "FeatureAboveSevenIgnored",
            R"({"BaseFeatures": {
                       "far": {"Feature_e": 8, "SupportState": "Supported"},
                       "huge": {"Feature_e": 4294967295, "SupportState": "Supported"},
                       "ok": {"Feature_e": 3, "SupportState": "Supported"}}})",
            {3},
            {"ERROR DiscoverBaseFeatures Feature 8 of entry far lies outside the feature table, ignored",
             "ERROR DiscoverBaseFeatures Feature 4294967295 of entry huge lies outside the feature table, "
             "ignored"}}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST(DiscoverFeaturesTest, FeatureNumberOutsideTheTableIsRefusedWithAnError)
{
    QW::Path::CScopedRoot root;
    ASSERT_TRUE(BoardFiles::Put(DiscoverFeatures::FEATURES_FILE,
                                R"({"BaseFeatures": {"a": {"Feature_e": 7, "SupportState": "Supported"}}})"));
    Features features;
    features.Init();
    // Created after Init, so the three lines counted below belong to the three queries alone.
    LogCapture log("kvz.discoverfeatures");
    // 7 is the last index of the table, and its entry is stored and answered like the others in
    // spite of the reserved name.
    EXPECT_TRUE(features.IsFeatureSupported(DiscoverFeatures::FEATURE_RESERVED));
    EXPECT_FALSE(features.IsFeatureSupported(DiscoverFeatures::Feature_e(8)));
    EXPECT_FALSE(features.IsFeatureSupported(DiscoverFeatures::Feature_e(0xFFFFFFFFu)));
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 3U);
    // The start and the end of the line are checked separately, leaving open what stands between
    // them.
    EXPECT_EQ(lines[0].rfind("DEBUG IsFeatureSupported()", 0), 0U) << lines[0];
    EXPECT_NE(lines[0].find(": Feature 7 is supported"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("ERROR IsFeatureSupported()", 0), 0U) << lines[1];
    EXPECT_NE(lines[1].find(": Searching for feature that does not exists: 8"), std::string::npos)
        << lines[1];
}

TEST(DiscoverFeaturesTest, NothingIsSupportedBeforeInitAndAFailedReadKeepsTheTable)
{
    QW::Path::CScopedRoot root;
    Features features;
    EXPECT_TRUE(SupportedOf(features).empty());

    ASSERT_TRUE(BoardFiles::Put(DiscoverFeatures::FEATURES_FILE,
                                R"({"BaseFeatures": {"a": {"Feature_e": 1, "SupportState": "Supported"}}})"));
    features.Init();
    EXPECT_EQ(SupportedOf(features), std::set<unsigned>{1});

    // Replaces the good file with text that is not JSON. The second Init logs one error and leaves
    // the table from the first, so feature 1 stays supported; clearing the table before a
    // successful read would break this.
    ASSERT_TRUE(BoardFiles::Put(DiscoverFeatures::FEATURES_FILE, "not json"));
    LogCapture log("kvz.discoverfeatures");
    features.Init();
    EXPECT_EQ(CountLines(log.Lines(), kNoBase), 1U);
    EXPECT_EQ(SupportedOf(features), std::set<unsigned>{1});
}

TEST(DiscoverFeaturesTest, OneObjectForTheProcess)
{
    // Comparing addresses shows that both calls return the same object and not equal copies.
    EXPECT_EQ(&DiscoverFeatures::Instance(), &DiscoverFeatures::Instance());
}
}  // namespace
