/*
 * Checks the IpmxCommon lookup tables for display formats, raster timings, clocks, bitrate bands,
 * aspect windows, resolution classes and audio masks. The helpers build lists of display type
 * numbers that the timing and CVT tests share, so those lists decide which rows a test covers.
 * Some tests pin chosen rows to literal numbers. Others walk a whole table and check relations
 * between fields, or rebuild rows with CvtTiming and compare. The tables are only read, so no test
 * depends on another having run. The clock rules build on the timing rows, so a wrong raster total
 * can fail both groups.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "CvtTiming.h"
#include "IpmxCommon.h"
#include "IpmxTestHelpers.h"

namespace
{
using Timing = IpmxCommon::VideoTimingInfo_t;
using Clock = IpmxCommon::VideoClockInfo_t;

// Names the same types as kInterlacedTypes. The line rules test uses it to choose between the
// two-field and the single-field checks, so a new interlaced type has to be added in both places.
bool IsInterlacedCtaRow(uint32_t type)
{
    return type == 4 || type == 5 || type == 10 || (type >= 32 && type <= 34);
}

// Both ends are included, so Range(16, 23) gives eight values. A first above last gives an empty
// list. The loop could not end if last were the largest uint32_t.
std::vector<uint32_t> Range(uint32_t first, uint32_t last)
{
    std::vector<uint32_t> values;
    for (uint32_t v = first; v <= last; ++v)
    {
        values.push_back(v);
    }
    return values;
}

// Appends the parts in order and keeps duplicates. The length matters, because the published
// timings test compares its number of checks with the sizes of joined lists.
std::vector<uint32_t> Join(std::initializer_list<std::vector<uint32_t>> parts)
{
    std::vector<uint32_t> all;
    for (const auto& part : parts)
    {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// These four lists do not overlap and hold 39, 6, 16 and 4 types, 65 in all. Together with 1, 6
// and 7, which have no timing row, they make up the 68 display types.
const std::vector<uint32_t> kCtaTypes =
    Join({{2, 3, 8, 9, 11}, Range(16, 23), Range(35, 42), {47, 48}, Range(53, 68)});
const std::vector<uint32_t> kInterlacedTypes = {4, 5, 10, 32, 33, 34};
const std::vector<uint32_t> kVesaTypes = Join({Range(12, 15), Range(24, 31), {43, 44, 51, 52}});
const std::vector<uint32_t> kCvtOnlyTypes = {45, 46, 49, 50};

// Collects the inner keys of one display type. A type missing from the table gives an empty set,
// the same as a type whose inner map is empty.
std::set<uint32_t> StandardsOf(const IpmxCommon::TimingTable_t& table, uint32_t type)
{
    std::set<uint32_t> standards;
    const auto row = table.find(Dt(type));
    if (row != table.end())
    {
        for (const auto& [standard, info] : row->second)
        {
            standards.insert(standard);
        }
    }
    return standards;
}

// The order of the names in the array fixes the column order of the literal rows in
// TellingRowsFieldByField. Each total comes before its active size, unlike in the register words,
// where the active size is in the low half. Every differing field is reported, counted from 1, so
// "field 3" is vTotal.
void ExpectTiming(const Timing& t, const std::array<uint32_t, 18>& f)
{
    const std::array<uint32_t, 18> actual = {
        t.controlWord,      t.formatMode,        t.vTotal,         t.vActive,    t.hTotal,
        t.hActive,          t.hSyncStart,        t.hSyncEnd,       t.vSyncStart, t.vSyncEnd,
        t.vSyncStartField2, t.vSyncEndField2,    t.hBlankStart,    t.hBlankEnd,  t.vBlankStart,
        t.vBlankEnd,        t.vBlankStartField1, t.vBlankEndField2};
    for (size_t i = 0; i < f.size(); ++i)
    {
        EXPECT_EQ(actual[i], f[i]) << "field " << i + 1;
    }
}
}  // namespace

TEST(IpmxFormatTable, EveryDisplayTypeHasItsRaster)
{
    // A run of consecutive display types with one raster and scan type. The rates list needs one
    // entry for each type from first to last, because it is indexed without a bounds check.
    struct Group_t
    {
        uint32_t first, last, width, height;
        std::vector<uint32_t> rates;
        VideoScanType_e scan;
    };
    const VideoScanType_e i = VIDEO_SCAN_TYPE_INTERLACED, p = VIDEO_SCAN_TYPE_PROGRESSIVE;
    const std::vector<uint32_t> all8 = {1, 2, 3, 4, 5, 6, 7, 8};
    // The runs follow on from each other from 1 to 68 without a gap. With the size check below, an
    // added or dropped display type shows up.
    const std::vector<Group_t> groups = {
        {1, 3, 640, 480, {6, 7, 8}, p},  {4, 5, 720, 480, {4, 5}, i},        {6, 7, 720, 480, {4, 5}, p},
        {8, 9, 720, 480, {7, 8}, p},     {10, 10, 720, 576, {3}, i},         {11, 11, 720, 576, {6}, p},
        {12, 13, 800, 600, {7, 8}, p},   {14, 15, 1024, 768, {7, 8}, p},     {16, 23, 1280, 720, all8, p},
        {24, 25, 1280, 1024, {7, 8}, p}, {26, 27, 1440, 900, {7, 8}, p},     {28, 29, 1600, 1200, {7, 8}, p},
        {30, 31, 1680, 1050, {7, 8}, p}, {32, 34, 1920, 1080, {3, 4, 5}, i}, {35, 42, 1920, 1080, all8, p},
        {43, 44, 1920, 1200, {7, 8}, p}, {45, 46, 2304, 2880, {4, 5}, p},    {47, 48, 2560, 1080, {7, 8}, p},
        {49, 50, 2560, 1440, {7, 8}, p}, {51, 52, 2560, 1600, {7, 8}, p},    {53, 60, 3840, 2160, all8, p},
        {61, 68, 4096, 2160, all8, p},
    };
    ASSERT_EQ(IpmxCommon::m_FormatInfo.size(), 68u);
    for (const Group_t& g : groups)
    {
        for (uint32_t type = g.first; type <= g.last; ++type)
        {
            // The rate is picked by the position in the run: type 34 in the run 32 to 34 takes
            // rates[2], which is 5.
            const IpmxCommon::VideoInfo_t expected{g.width, g.height, Rate(g.rates[type - g.first]), g.scan};
            EXPECT_EQ(IpmxCommon::GetTranslateVideoInfo(Dt(type)), expected) << "display type " << type;
        }
    }
}

TEST(IpmxTimingTable, KeysAreTheListedDisplayTypesAndStandards)
{
    const auto& table = IpmxCommon::m_VideoTimingInfo;
    size_t rows = 0;
    for (const auto& [type, inner] : table)
    {
        rows += inner.size();
    }
    // The rows add up from the lists: 39 CTA and 6 interlaced types with one standard each, 16
    // VESA types with four and 4 CVT-only types with three, so 39 + 6 + 64 + 12 = 121.
    EXPECT_EQ(table.size(), 65u);
    EXPECT_EQ(rows, 121u);
    for (uint32_t type : kCtaTypes)
    {
        EXPECT_EQ(StandardsOf(table, type), (std::set<uint32_t>{1})) << type;
    }
    for (uint32_t type : kInterlacedTypes)
    {
        EXPECT_EQ(StandardsOf(table, type), (std::set<uint32_t>{0})) << type;
    }
    for (uint32_t type : kVesaTypes)
    {
        EXPECT_EQ(StandardsOf(table, type), (std::set<uint32_t>{2, 3, 4, 5})) << type;
    }
    for (uint32_t type : kCvtOnlyTypes)
    {
        EXPECT_EQ(StandardsOf(table, type), (std::set<uint32_t>{2, 3, 4})) << type;
    }
    // These types are in the format table but have no timing row, so a timing look-up for them
    // takes the fallback that LookupFallbacks checks.
    for (uint32_t type : {1, 6, 7})
    {
        EXPECT_TRUE(StandardsOf(table, type).empty()) << type;
    }
}

TEST(IpmxTimingTable, TellingRowsFieldByField)
{
    struct Row_t
    {
        uint32_t type, standard;
        std::array<uint32_t, 18> fields;
    };
    // Each row is type, standard and then the 18 fields in ExpectTiming's order. For type 42 that
    // reads 1125 total and 1080 active lines, then 2200 total and 1920 active pixels.
    const std::vector<Row_t> rows = {
        {42, 1, {161, 0, 1125, 1080, 2200, 1920, 88, 132, 1, 6, 0, 0, 1, 280, 1122, 41, 0, 0}},
        {60, 1, {161, 0, 2250, 2160, 4400, 3840, 176, 264, 1, 11, 0, 0, 1, 560, 2243, 82, 0, 0}},
        {9, 1, {161, 3, 525, 480, 858, 720, 16, 78, 7, 13, 0, 0, 1, 138, 523, 42, 0, 0}},
        {11, 1, {161, 3, 625, 576, 864, 720, 12, 76, 1, 6, 0, 0, 1, 144, 621, 44, 0, 0}},
        {5, 0, {161, 3, 525, 480, 1716, 1440, 38, 162, 4, 7, 266, 269, 1, 276, 525, 21, 262, 284}},
        {10, 0, {161, 3, 625, 576, 1728, 1440, 24, 150, 1, 4, 313, 316, 1, 288, 624, 22, 311, 335}},
        {34, 0, {161, 1, 1125, 1080, 2200, 1920, 88, 132, 1, 6, 563, 568, 1, 280, 1124, 20, 561, 583}},
        {13, 5, {161, 0, 628, 600, 1056, 800, 40, 168, 1, 5, 0, 0, 1, 256, 628, 27, 0, 0}},
        {13, 2, {161, 0, 624, 600, 1024, 800, 32, 112, 1, 5, 0, 0, 1, 224, 622, 21, 0, 0}},
        {13, 3, {161, 0, 618, 600, 960, 800, 48, 80, 1, 5, 0, 0, 1, 160, 616, 15, 0, 0}},
        {13, 4, {161, 0, 618, 600, 880, 800, 8, 40, 1, 9, 0, 0, 1, 80, 615, 14, 0, 0}},
        // Display types sharing a row, and 1080i25 differing from 1080i30 only in its line.
        {4, 0, {161, 3, 525, 480, 1716, 1440, 38, 162, 4, 7, 266, 269, 1, 276, 525, 21, 262, 284}},
        {33, 0, {161, 1, 1125, 1080, 2200, 1920, 88, 132, 1, 6, 563, 568, 1, 280, 1124, 20, 561, 583}},
        {32, 0, {161, 1, 1125, 1080, 2640, 1920, 528, 572, 1, 6, 563, 568, 1, 720, 1124, 20, 561, 583}},
    };
    for (const Row_t& row : rows)
    {
        SCOPED_TRACE("display type " + std::to_string(row.type) + " standard " +
                     std::to_string(row.standard));
        ExpectTiming(IpmxCommon::GetVideoTimingInfo(Dt(row.type), Std(row.standard)), row.fields);
    }
}

TEST(IpmxTimingTable, EveryRowObeysTheLineConventions)
{
    for (const auto& [type, inner] : IpmxCommon::m_VideoTimingInfo)
    {
        const IpmxCommon::VideoInfo_t format = IpmxCommon::GetTranslateVideoInfo(type);
        // The 480- and 576-line interlaced rows hold each line at twice the format's width, so 720
        // becomes an hActive of 1440.
        const bool sdInterlaced = type == 4 || type == 5 || type == 10;
        // Types 6 and 7 are left out because the timing table has no rows for them, so this loop
        // never meets them.
        const uint32_t expectedFormatMode =
            (type == 4 || type == 5 || type == 8 || type == 9 || type == 10 || type == 11) ? 3
            : (type >= 32 && type <= 34)                                                   ? 1
                                                                                           : 0;
        for (const auto& [standard, t] : inner)
        {
            SCOPED_TRACE("display type " + std::to_string(type) + " standard " + std::to_string(standard));
            EXPECT_EQ(t.controlWord, 161u);
            EXPECT_EQ(t.formatMode, expectedFormatMode);
            EXPECT_EQ(t.hBlankStart, 1u);
            EXPECT_EQ(t.hActive, format.width * (sdInterlaced ? 2 : 1));
            EXPECT_EQ(t.vActive, format.height);
            // Blanking comes first in the line and the active pixels fill the rest. For type 42
            // this is 2200 - 1920 = 280.
            EXPECT_EQ(t.hBlankEnd, t.hTotal - t.hActive);
            // Sync positions count from the start of blanking. Type 42 has a front porch of 88 and
            // a sync of 44, so sync runs from 88 to 132 and leaves 148 pixels before hBlankEnd at
            // 280.
            EXPECT_LT(t.hSyncStart, t.hSyncEnd);
            EXPECT_LT(t.hSyncEnd, t.hBlankEnd);
            EXPECT_LE(t.vBlankStart, t.vTotal);

            if (IsInterlacedCtaRow(type))
            {
                // An ASSERT, because the two-field arithmetic below means nothing for a row of
                // another standard. A failure ends the whole test, not just this row.
                ASSERT_EQ(standard, VIDEO_TIMING_STD_INTERLACED);
                // Each field carries half the active lines, between the end of one blanking and
                // the start of the next. For 1080i, 20 + 540 + 1 = 561 gives vBlankStartField1 and
                // 583 + 540 + 1 = 1124 gives vBlankStart.
                const uint32_t fieldLines = t.vActive / 2;
                EXPECT_EQ(t.vBlankStartField1, t.vBlankEnd + fieldLines + 1);
                EXPECT_EQ(t.vBlankStart, t.vBlankEndField2 + fieldLines + 1);
                // Both fields need a sync of the same length: 6 - 1 and 568 - 563 are both 5 lines
                // for 1080i.
                EXPECT_EQ(t.vSyncEnd - t.vSyncStart, t.vSyncEndField2 - t.vSyncStartField2);
                EXPECT_GT(t.vSyncStartField2, t.vBlankStartField1);
                EXPECT_LT(t.vSyncEndField2, t.vBlankEndField2);
                continue;
            }

            // A progressive row must leave the four second-field values at zero, since they are
            // packed into register words whatever the scan type.
            EXPECT_EQ(t.vSyncStartField2, 0u);
            EXPECT_EQ(t.vSyncEndField2, 0u);
            EXPECT_EQ(t.vBlankStartField1, 0u);
            EXPECT_EQ(t.vBlankEndField2, 0u);
            // Blanking starts on the line after the last active one. For type 42 this is 41 + 1080
            // + 1 = 1122.
            EXPECT_EQ(t.vBlankStart, t.vBlankEnd + t.vActive + 1);
            // 720 x 480p keeps CTA-861's numbering with sync on lines 7 to 12.
            EXPECT_EQ(t.vSyncStart, (type == 8 || type == 9) ? 7u : 1u);
            EXPECT_GT(t.vBlankEnd, t.vSyncEnd - 1);
            // The CVT sync length depends on the aspect ratio, so it is asked from the generator:
            // 800 x 600 has 5 - 1 = 4 lines. The second reduced-blanking version below has a fixed
            // length of 8. CTA and DMT sync lengths are left to the published timings test.
            if (standard == VIDEO_TIMING_STD_CVT || standard == VIDEO_TIMING_STD_CVT_RB)
            {
                EXPECT_EQ(t.vSyncEnd - t.vSyncStart, CvtTiming::GetAspectVSync(format.width, format.height));
            }
            if (standard == VIDEO_TIMING_STD_CVT_RB2)
            {
                EXPECT_EQ(t.vSyncEnd - t.vSyncStart, 8u);
            }
        }
    }
}

// The published CTA-861 and VESA DMT timings (front porch, sync, back porch per direction) that
// the standard 1 and 5 rows carry.
TEST(IpmxTimingTable, CtaAndDmtRowsArePublishedTimings)
{
    // Front porch, sync and back porch, first in pixels and then in lines. The active size is not
    // repeated here but comes from the format table.
    struct Published_t
    {
        std::vector<uint32_t> types;
        uint32_t standard;
        uint32_t hfp, hs, hbp, vfp, vs, vbp;
    };
    const std::vector<Published_t> published = {
        {{2, 3}, 1, 16, 96, 48, 10, 2, 33},              // 640 x 480p
        {{8, 9}, 1, 16, 62, 60, 9, 6, 30},               // 720 x 480p
        {{11}, 1, 12, 64, 68, 5, 5, 39},                 // 720 x 576p
        {{16, 17, 19, 20}, 1, 1760, 40, 220, 5, 5, 20},  // 720p24, 720p30
        {{18}, 1, 2420, 40, 220, 5, 5, 20},              // 720p25
        {{21}, 1, 440, 40, 220, 5, 5, 20},               // 720p50
        {{22, 23}, 1, 110, 40, 220, 5, 5, 20},           // 720p60
        {{35, 36}, 1, 638, 44, 148, 4, 5, 36},           // 1080p24
        {{37, 40}, 1, 528, 44, 148, 4, 5, 36},           // 1080p25, 1080p50
        {{38, 39, 41, 42}, 1, 88, 44, 148, 4, 5, 36},    // 1080p30, 1080p60
        {{47, 48}, 1, 248, 44, 148, 4, 5, 11},           // 2560 x 1080p60
        {{53, 54}, 1, 1276, 88, 296, 8, 10, 72},         // 2160p24
        {{55, 58}, 1, 1056, 88, 296, 8, 10, 72},         // 2160p25, 2160p50
        {{56, 57, 59, 60}, 1, 176, 88, 296, 8, 10, 72},
        {{61, 62}, 1, 1020, 88, 296, 8, 10, 72},  // 4096 x 2160p24
        {{63, 66}, 1, 968, 88, 128, 8, 10, 72},
        {{64, 65, 67, 68}, 1, 88, 88, 128, 8, 10, 72},
        {{12, 13}, 5, 40, 128, 88, 1, 4, 23},    // DMT 800 x 600
        {{14, 15}, 5, 24, 136, 160, 3, 6, 29},   // DMT 1024 x 768
        {{24, 25}, 5, 48, 112, 248, 1, 3, 38},   // DMT 1280 x 1024
        {{26, 27}, 5, 80, 152, 232, 3, 6, 25},   // DMT 1440 x 900
        {{28, 29}, 5, 64, 192, 304, 1, 3, 46},   // DMT 1600 x 1200
        {{30, 31}, 5, 104, 176, 280, 3, 6, 30},  // DMT 1680 x 1050
        {{43, 44}, 5, 136, 200, 336, 3, 6, 36},  // DMT 1920 x 1200
        {{51, 52}, 5, 192, 280, 472, 3, 6, 49},  // DMT 2560 x 1600
    };
    size_t checked = 0;
    for (const Published_t& p : published)
    {
        for (uint32_t type : p.types)
        {
            SCOPED_TRACE("display type " + std::to_string(type));
            const IpmxCommon::VideoInfo_t format = IpmxCommon::GetTranslateVideoInfo(Dt(type));
            const CvtTiming::Raster_t raster{format.width,  p.hfp, p.hs, p.hbp,
                                             format.height, p.vfp, p.vs, p.vbp};
            const uint32_t formatMode = (type == 8 || type == 9 || type == 11) ? 3 : 0;
            const uint32_t firstSyncLine = (type == 8 || type == 9) ? 7 : 1;
            EXPECT_EQ(IpmxCommon::GetVideoTimingInfo(Dt(type), Std(p.standard)),
                      CvtTiming::ToTimingInfo(raster, formatMode, firstSyncLine));
            ++checked;
        }
    }
    // Catches a type left out of the list above: 39 CTA types and 16 VESA types must give 55
    // checks.
    EXPECT_EQ(checked, kCtaTypes.size() + kVesaTypes.size());
}

TEST(IpmxTimingTable, CvtRowsAreWhatTheGeneratorGives)
{
    // Ties the standard numbers 2, 3 and 4 to the generator's blanking modes. Standard 5, DMT, is
    // not generated and is covered by the published timings.
    const std::pair<uint32_t, CvtTiming::Blanking_e> modes[] = {{2, CvtTiming::BLANKING_NORMAL},
                                                                {3, CvtTiming::BLANKING_REDUCED},
                                                                {4, CvtTiming::BLANKING_REDUCED_V2}};
    for (uint32_t type : Join({kVesaTypes, kCvtOnlyTypes}))
    {
        const IpmxCommon::VideoInfo_t format = IpmxCommon::GetTranslateVideoInfo(Dt(type));
        const unsigned rate = IpmxCommon::GetTranslateFrameRate(format.frameRate);
        // The translated rate is the nominal whole number, so rate codes 7 and 8 both give 60.
        // Only the 2304 x 2880 types run at 30. The 1000/1001 difference is held by the clock
        // table's rateDenominator instead.
        EXPECT_EQ(rate, format.height == 2880 ? 30u : 60u);
        for (const auto& [standard, blanking] : modes)
        {
            SCOPED_TRACE("display type " + std::to_string(type) + " standard " + std::to_string(standard));
            // ToTimingInfo is called without a format mode and first sync line, so its defaults
            // have to match what these rows carry, 0 and 1.
            EXPECT_EQ(
                IpmxCommon::GetVideoTimingInfo(Dt(type), Std(standard)),
                CvtTiming::ToTimingInfo(CvtTiming::Compute(blanking, format.width, format.height, rate)));
        }
    }
    // Where DMT adopted the CVT timing the two rows are the same.
    for (uint32_t type : {26, 27, 30, 31, 43, 44, 51, 52})
    {
        // The other VESA types differ between the two standards. Type 13, for example, has totals
        // of 1056 x 628 in DMT but 1024 x 624 in CVT.
        EXPECT_EQ(IpmxCommon::GetVideoTimingInfo(Dt(type), Std(5)),
                  IpmxCommon::GetVideoTimingInfo(Dt(type), Std(2)))
            << type;
    }
}

TEST(IpmxTimingTable, RecordPacksIntoTheTenRegisterWordsInOrder)
{
    // An interlaced row is used because its second-field values are not zero, so a swapped or
    // missing word there is noticed. Each pair puts the first value in the low 16 bits and the
    // second in the high 16.
    const Timing t = IpmxCommon::GetVideoTimingInfo(Dt(34), Std(0));
    const std::array<uint32_t, 10> expected = {
        161,
        1,
        1080 | 1125u << 16,  // vActive | vTotal
        88 | 132u << 16,     // hSyncStart | hSyncEnd
        1 | 6u << 16,        // vSyncStart | vSyncEnd
        563 | 568u << 16,    // second field sync
        1 | 280u << 16,      // hBlankStart | hBlankEnd
        1124 | 20u << 16,    // vBlankStart | vBlankEnd
        561 | 583u << 16,    // vBlankStartField1 | vBlankEndField2
        1920 | 2200u << 16,  // hActive | hTotal
    };
    EXPECT_EQ(t.GetRegisterWords(), expected);
}

TEST(IpmxTimingTable, LookupFallbacks)
{
    // Display type 60 with standard 1 is the answer for a type without timing rows, both for
    // numbers outside the format table (0, 99) and for listed types without a row (1, 6, 7).
    const Timing uhd = IpmxCommon::GetVideoTimingInfo(Dt(60), Std(1));
    for (uint32_t type : {0, 1, 6, 7, 99})
    {
        EXPECT_EQ(IpmxCommon::GetVideoTimingInfo(Dt(type), Std(1)), uhd) << type;
    }
    // Pins the fallback to a real row, because two empty records would also compare equal above.
    EXPECT_EQ(uhd.hTotal, 4400u);
    // A VESA display type asked for a standard it lacks gets its smallest, CVT.
    EXPECT_EQ(IpmxCommon::GetVideoTimingInfo(Dt(13), Std(1)), IpmxCommon::GetVideoTimingInfo(Dt(13), Std(2)));
    EXPECT_EQ(IpmxCommon::GetVideoTimingInfo(Dt(46), Std(5)), IpmxCommon::GetVideoTimingInfo(Dt(46), Std(2)));
    // Goes through standards 0 and 1 as well, which neither type has, so the fallback must agree
    // for both types too.
    for (uint32_t standard = 0; standard <= 5; ++standard)
    {
        EXPECT_EQ(IpmxCommon::GetVideoTimingInfo(Dt(12), Std(standard)),
                  IpmxCommon::GetVideoTimingInfo(Dt(13), Std(standard)));
    }
}

TEST(IpmxTimingTable, StandardFromMeasuredTotals)
{
    // The totals are passed as pixels per line and then lines per frame. The display type narrows
    // the search and the totals choose among its standards.
    EXPECT_EQ(IpmxCommon::GetVideoTimingStd(Dt(13), 1056, 628), Std(5));
    EXPECT_EQ(IpmxCommon::GetVideoTimingStd(Dt(13), 1024, 624), Std(2));
    // Both reduced-blanking rows of type 13 have 618 lines, so only the line length separates
    // standard 3 (960) from standard 4 (880).
    EXPECT_EQ(IpmxCommon::GetVideoTimingStd(Dt(13), 960, 618), Std(3));
    EXPECT_EQ(IpmxCommon::GetVideoTimingStd(Dt(42), 2200, 1125), Std(1));
    // Totals that match no row of the type give 0, which is also the key of the interlaced rows.
    // Here 2640 belongs to a 50 Hz raster, while type 42 has 2200.
    EXPECT_EQ(IpmxCommon::GetVideoTimingStd(Dt(42), 2640, 1125), Std(0));
    // CVT and DMT rows of 1440 x 900 are equal; the smaller standard is found first.
    EXPECT_EQ(IpmxCommon::GetVideoTimingStd(Dt(26), 1904, 934), Std(2));
    // Without rows of its own a display type is measured against display type 60.
    EXPECT_EQ(IpmxCommon::GetVideoTimingStd(Dt(1), 4400, 2250), Std(1));
    // 800 x 525 is the raster of 640 x 480p, but type 1 is compared with type 60's totals, so
    // nothing matches.
    EXPECT_EQ(IpmxCommon::GetVideoTimingStd(Dt(1), 800, 525), Std(0));
}

TEST(IpmxClockTable, TellingRows)
{
    struct Row_t
    {
        uint32_t type, standard, clock, denominator, divider, perFrame;
    };
    // The last column is the clock divided by the nominal rate: 148500000 / 60 = 2475000 for type
    // 60 and 148500000 / 24 = 6187500 for type 16. Type 34 also shows 2475000, because 1080i is
    // counted per field.
    const std::vector<Row_t> rows = {
        {60, 1, 148500000, 1000, 1, 2475000},  {42, 1, 148500000, 1000, 4, 2475000},
        {23, 1, 148500000, 1000, 8, 2475000},  {22, 1, 148500000, 1001, 8, 2475000},
        {16, 1, 148500000, 1001, 10, 6187500}, {9, 1, 148500000, 1000, 22, 2475000},
        {5, 0, 148500000, 1000, 44, 4950000},  {6, 0, 148500000, 1001, 44, 4950000},
        {10, 0, 148500000, 1000, 44, 5940000}, {34, 0, 148500000, 1000, 8, 2475000},
        {47, 1, 49500000, 1001, 1, 825000},    {2, 1, 6300000, 1001, 1, 105000},
        {13, 5, 9947520, 1000, 1, 165792},     {13, 2, 9584640, 1000, 1, 159744},
        {13, 3, 8899200, 1000, 1, 148320},     {13, 4, 8157600, 1000, 1, 135960},
        {12, 5, 9947520, 1001, 1, 165792},
    };
    for (const Row_t& row : rows)
    {
        SCOPED_TRACE("display type " + std::to_string(row.type) + " standard " +
                     std::to_string(row.standard));
        const Clock c = IpmxCommon::GetVideoClockInfo(Dt(row.type), Std(row.standard));
        EXPECT_EQ(c.clock, row.clock);
        EXPECT_EQ(c.rateDenominator, row.denominator);
        EXPECT_EQ(c.clockDivider, row.divider);
        EXPECT_EQ(c.clocksPerFrame, row.perFrame);
    }
}

TEST(IpmxClockTable, KeysAreTheTimingKeysPlusDisplayTypes6And7)
{
    size_t rows = 0;
    for (const auto& [type, inner] : IpmxCommon::m_VideoClockInfo)
    {
        rows += inner.size();
        const auto timing = IpmxCommon::m_VideoTimingInfo.find(type);
        // These two types have only a clock row, under standard 0, so the comparison with the
        // timing keys below does not apply to them.
        if (type == 6 || type == 7)
        {
            EXPECT_EQ(timing, IpmxCommon::m_VideoTimingInfo.end());
            EXPECT_EQ(inner.size(), 1u);
            EXPECT_EQ(inner.begin()->first, Std(0));
            continue;
        }
        ASSERT_NE(timing, IpmxCommon::m_VideoTimingInfo.end()) << type;
        // Equal counts, together with each clock key being found in the timing row, prove that the
        // two key sets are the same.
        EXPECT_EQ(StandardsOf(IpmxCommon::m_VideoTimingInfo, type).size(), inner.size()) << type;
        for (const auto& [standard, clock] : inner)
        {
            EXPECT_EQ(timing->second.count(standard), 1u) << type << "/" << standard;
        }
    }
    // The timing table's 65 types and 121 rows, plus one row each for types 6 and 7.
    EXPECT_EQ(IpmxCommon::m_VideoClockInfo.size(), 67u);
    EXPECT_EQ(rows, 123u);
    // Display type 1 has no clock row and takes display type 60's.
    EXPECT_EQ(IpmxCommon::GetVideoClockInfo(Dt(1), Std(1)), IpmxCommon::GetVideoClockInfo(Dt(60), Std(1)));
    EXPECT_EQ(IpmxCommon::GetVideoClockInfo(Dt(13), Std(1)), IpmxCommon::GetVideoClockInfo(Dt(13), Std(2)));
}

TEST(IpmxClockTable, EveryRowObeysTheClockAndDividerRules)
{
    struct Divider_t
    {
        std::vector<uint32_t> types;
        uint32_t divider;
    };
    // Types listed here use the common 148.5 MHz clock with a divider. A type not listed, such as
    // 2, 47 or 13, must have a clock made for its own raster and a divider of 1.
    const std::vector<Divider_t> dividers = {
        {Join({Range(58, 60), Range(66, 68)}), 1},
        {Join({Range(53, 57), Range(61, 65)}), 2},
        {Range(40, 42), 4},
        {Join({Range(18, 23), Range(32, 39)}), 8},
        {{16, 17}, 10},
        {{8, 9, 11}, 22},
        {Join({Range(4, 7), {10}}), 44},
    };
    std::map<uint32_t, uint32_t> dividerOf;
    for (const Divider_t& d : dividers)
    {
        for (uint32_t type : d.types)
        {
            dividerOf[type] = d.divider;
        }
    }

    for (const auto& [type, inner] : IpmxCommon::m_VideoClockInfo)
    {
        const IpmxCommon::VideoInfo_t format = IpmxCommon::GetTranslateVideoInfo(type);
        const uint64_t rate = IpmxCommon::GetTranslateFrameRate(format.frameRate);
        // Rate codes 1, 4 and 7 are the ones slowed by 1000/1001, which shows only in the
        // denominator. The clock and clocksPerFrame stay at nominal values.
        const bool fractional = format.frameRate == 1 || format.frameRate == 4 || format.frameRate == 7;
        // Display types 6 and 7 carry the clock of 4 and 5.
        const DisplayType_e timingType = type == 6 ? Dt(4) : type == 7 ? Dt(5) : type;
        for (const auto& [standard, c] : inner)
        {
            SCOPED_TRACE("display type " + std::to_string(type) + " standard " + std::to_string(standard));
            // Asking with type 6 or 7 itself would return type 60's raster through the fallback,
            // and the ratio below would be far off.
            const Timing t = IpmxCommon::GetVideoTimingInfo(timingType, standard);
            const uint64_t rasterRate = uint64_t{t.hTotal} * t.vTotal * rate;
            EXPECT_EQ(c.rateDenominator, fractional ? 1001u : 1000u);
            const bool interlaced1080 = type >= 32 && type <= 34;
            // 1080i counts clocks per field, 148500000 / (2 * 30) = 2475000. The 480- and 576-line
            // interlaced types count whole frames, so type 5 has 148500000 / 30 = 4950000.
            EXPECT_EQ(c.clocksPerFrame, c.clock / (interlaced1080 ? 2 * rate : rate));

            const auto divider = dividerOf.find(type);
            if (divider == dividerOf.end())
            {
                // Four pixels pass per clock, so the pixel rate has to divide evenly. Type 13 with
                // standard 5 gives 1056 * 628 * 60 = 39790080, and a quarter of that is 9947520.
                EXPECT_EQ(rasterRate % 4, 0u);
                EXPECT_EQ(c.clock, rasterRate / 4);
                EXPECT_EQ(c.clockDivider, 1u);
                continue;
            }
            EXPECT_EQ(c.clock, 148500000u);
            EXPECT_EQ(c.clockDivider, divider->second);
            // The divided clock runs the raster at four pixels a cycle (the 480- and 576-line
            // interlaced formats at half their 1440-pixel raster's clock), to within the 1000/1001
            // difference of 480-line CTA timings.
            const double pixelsPerSecond = 4.0 * c.clock / c.clockDivider;
            // Types 2 and 3 have already left through the branch above, so "up to 7" means 4 to 7
            // here. Type 5 wants 1716 * 525 * 30 / 2 = 13513500 and gets 4 * 148500000 / 44 =
            // 13500000, a ratio of about 0.999 and within the limit.
            const double wanted = (type <= 7 || type == 10) ? rasterRate / 2.0 : double(rasterRate);
            EXPECT_NEAR(pixelsPerSecond / wanted, 1.0, 0.0011);
        }
    }
}

TEST(IpmxVideoTables, DisplayTypes12And13DifferOnlyInTheirRate)
{
    for (uint32_t standard = 2; standard <= 5; ++standard)
    {
        // A changeable copy: the fields that may differ are overwritten with type 13's, so the
        // last comparison covers all that operator== looks at except these two.
        Clock c12 = IpmxCommon::GetVideoClockInfo(Dt(12), Std(standard));
        const Clock c13 = IpmxCommon::GetVideoClockInfo(Dt(13), Std(standard));
        EXPECT_EQ(c12.rateDenominator, 1001u);
        EXPECT_EQ(c13.rateDenominator, 1000u);
        c12.rateDenominator = c13.rateDenominator;
        c12.clockIndex = c13.clockIndex;
        EXPECT_EQ(c12, c13);
    }
}

TEST(IpmxVideoTables, BitrateBandsGiveMoreBitsPerPixelInHigherModes)
{
    const auto& table = IpmxCommon::m_VideoBitrateModeTable;
    ASSERT_EQ(table.size(), 3u);
    // Gives the bits per pixel of a mode at a pixel rate, or 0.0 when no band covers that rate.
    // The loop below compares only formats that all three modes cover, so a gap in a band is not
    // reported there.
    auto bppAt = [&](uint32_t mode, uint32_t pixelRate)
    {
        const auto* band =
            IpmxCommon::FindBppRange(table.at(static_cast<VideoBitrateMode_e>(mode)), pixelRate);
        return band != nullptr ? IpmxCommon::GetTranslateBitspixel(band->bpp) : 0.0;
    };
    for (const auto& [type, format] : IpmxCommon::m_FormatInfo)
    {
        const uint32_t p = format.width * format.height * IpmxCommon::GetTranslateFrameRate(format.frameRate);
        if (bppAt(1, p) > 0 && bppAt(2, p) > 0 && bppAt(3, p) > 0)
        {
            EXPECT_LT(bppAt(1, p), bppAt(2, p)) << type;
            EXPECT_LT(bppAt(2, p), bppAt(3, p)) << type;
        }
    }
    // The band limits are pixel rates of the unit's formats.
    EXPECT_EQ(table.at(VIDEO_BITRATE_MODE_BAND1).back().minPixelRate, 640u * 480 * 60);
    EXPECT_EQ(table.at(VIDEO_BITRATE_MODE_BAND3)[1].minPixelRate, 3840u * 2160 * 24);
    EXPECT_EQ(table.at(VIDEO_BITRATE_MODE_BAND1).front().maxPixelRate, 4096u * 2160 * 60);
}

TEST(IpmxVideoTables, AspectRatioWindowsFillTheirTargetRaster)
{
    // The targets are keyed by resolution class. Looking them up with at() makes a target outside
    // these three fail the test with an exception.
    const std::map<uint32_t, std::pair<uint32_t, uint32_t>> targets = {
        {5, {1280, 720}}, {10, {1920, 1080}}, {16, {3840, 2160}}};
    EXPECT_EQ(IpmxCommon::m_VideoAspectRatioInfo.size(), 14u);
    for (const auto& [source, inner] : IpmxCommon::m_VideoAspectRatioInfo)
    {
        EXPECT_EQ(inner.size(), 3u) << source;
        for (const auto& [target, w] : inner)
        {
            const auto [width, height] = targets.at(target);
            // The window and its borders must add up to the target exactly, with no line or column
            // lost: 810 + 135 + 135 = 1080.
            EXPECT_EQ(w.width + w.left + w.right, width) << source << "/" << target;
            EXPECT_EQ(w.height + w.top + w.bottom, height) << source << "/" << target;
        }
    }
    EXPECT_EQ(IpmxCommon::GetTranslateVideoAspectRatioInfo(Res(13), Res(10)),
              (IpmxCommon::VideoAspectRatioInfo_t{1920, 810, 0, 0, 135, 135}));
    // An odd remainder cannot be split evenly. 720 - 675 leaves 45 lines, and the extra one goes
    // to the bottom: 22 above and 23 below.
    EXPECT_EQ(IpmxCommon::GetTranslateVideoAspectRatioInfo(Res(17), Res(5)),
              (IpmxCommon::VideoAspectRatioInfo_t{1280, 675, 0, 0, 22, 23}));
    // A tall source is limited by height: 2304 x 2880 scaled to 2160 lines is 1728 wide, which
    // leaves (3840 - 1728) / 2 = 1056 on each side.
    EXPECT_EQ(IpmxCommon::GetTranslateVideoAspectRatioInfo(Res(12), Res(16)),
              (IpmxCommon::VideoAspectRatioInfo_t{1728, 2160, 1056, 1056, 0, 0}));
    for (uint32_t source : {5, 10, 14, 16, 18})
    {
        EXPECT_EQ(IpmxCommon::GetTranslateVideoAspectRatioInfo(Res(source), Res(5)),
                  IpmxCommon::VideoAspectRatioInfo_t{});
    }
    // Class 11 is not one of the three targets, so the result is an empty record.
    EXPECT_EQ(IpmxCommon::GetTranslateVideoAspectRatioInfo(Res(0), Res(11)),
              IpmxCommon::VideoAspectRatioInfo_t{});
}

TEST(IpmxVideoTables, ResolutionClassesAndTheirMaximumBitsPerPixel)
{
    EXPECT_EQ(IpmxCommon::m_VideoFormatMaxBppTable.size(), 18u);
    // Every display type of a class has that class's raster.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> rasterOfClass;
    for (const auto& [type, format] : IpmxCommon::m_FormatInfo)
    {
        const auto cls = IpmxCommon::GetTranslateVideoResolution(type);
        // emplace keeps an existing entry, so the first display type of a class sets the raster
        // and each later one is compared with it.
        const auto [it, inserted] = rasterOfClass.emplace(cls, std::make_pair(format.width, format.height));
        EXPECT_EQ(it->second, std::make_pair(format.width, format.height)) << type;
    }
    EXPECT_EQ(rasterOfClass.size(), 18u);
    EXPECT_EQ(rasterOfClass.at(12), std::make_pair(2304u, 2880u));
    // Numbers just outside 1 to 68 fall back to class 16, the 3840 x 2160 class.
    EXPECT_EQ(IpmxCommon::GetTranslateVideoResolution(Dt(0)), Res(16));
    EXPECT_EQ(IpmxCommon::GetTranslateVideoResolution(Dt(69)), Res(16));
    EXPECT_DOUBLE_EQ(IpmxCommon::m_VideoFormatMaxBppTable.at(Res(16)), 4.26);
    EXPECT_DOUBLE_EQ(IpmxCommon::m_VideoFormatMaxBppTable.at(Res(5)), 12.78);
}

TEST(IpmxVideoTables, AudioChannelPairMasks)
{
    ASSERT_EQ(IpmxCommon::m_AudioChannelsEnableTable.size(), 16u);
    for (unsigned count = 1; count <= 16; ++count)
    {
        // One bit for each pair of channels, with an odd count rounded up. Five channels need
        // three pairs, so the mask is (1 << 3) - 1 = 7, and 16 channels give 0xff.
        EXPECT_EQ(IpmxCommon::GetTranslateAudioEnableChannel(count), (1u << ((count + 1) / 2)) - 1) << count;
    }
    // Counts outside 1 to 16 give the mask of a single pair, not an empty one.
    for (unsigned count : {0u, 17u})
    {
        EXPECT_EQ(IpmxCommon::GetTranslateAudioEnableChannel(count), 0x1u);
    }
}
