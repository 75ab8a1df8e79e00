/*
 * Checks the raster calculation against known timings in three blanking modes, then the helpers
 * around it: the sync width picked from the aspect ratio, and the conversion of a raster into
 * totals and blanking edges. Rasters are compared whole, so one wrong porch fails the case. The
 * last test fixes what comes back when there is nothing to divide by.
 */
#include <gtest/gtest.h>

#include "CvtTiming.h"

namespace
{
// hActive, front porch, sync, back porch, then the same vertically.
using R = CvtTiming::Raster_t;
}  // namespace

// Published CVT timings the formulas must reproduce, including rasters the unit's tables do not use.
TEST(CvtTiming, ReproducesPublishedTimings)
{
    struct Case_t
    {
        CvtTiming::Blanking_e blanking;
        uint32_t width, height, rate;
        R expected;
    };
    // Each line of a raster adds up to its total: 800 x 600 normal gives 800 + 32 + 80 + 112 =
    // 1024 pixels and 600 + 3 + 4 + 17 = 624 lines. In the normal and reduced rows the vertical
    // front porch stays at 3 and the back porch takes the rest of the blanking; in the V2 rows the
    // back porch stays at 6 and the front porch grows instead.
    const Case_t cases[] = {
        {CvtTiming::BLANKING_NORMAL, 800, 600, 60, {800, 32, 80, 112, 600, 3, 4, 17}},
        {CvtTiming::BLANKING_NORMAL, 1024, 768, 60, {1024, 48, 104, 152, 768, 3, 4, 23}},
        {CvtTiming::BLANKING_NORMAL, 1280, 720, 60, {1280, 64, 128, 192, 720, 3, 5, 20}},
        {CvtTiming::BLANKING_NORMAL, 1920, 1080, 60, {1920, 128, 200, 328, 1080, 3, 5, 32}},
        // CVT timings the VESA DMT list adopted.
        {CvtTiming::BLANKING_NORMAL, 1280, 768, 60, {1280, 64, 128, 192, 768, 3, 7, 20}},
        {CvtTiming::BLANKING_NORMAL, 1400, 1050, 60, {1400, 88, 144, 232, 1050, 3, 4, 32}},
        {CvtTiming::BLANKING_REDUCED, 1280, 768, 60, {1280, 48, 32, 80, 768, 3, 7, 12}},
        {CvtTiming::BLANKING_REDUCED, 1400, 1050, 60, {1400, 48, 32, 80, 1050, 3, 4, 23}},
        {CvtTiming::BLANKING_REDUCED, 1440, 900, 60, {1440, 48, 32, 80, 900, 3, 6, 17}},
        {CvtTiming::BLANKING_REDUCED, 1920, 1200, 60, {1920, 48, 32, 80, 1200, 3, 6, 26}},
        {CvtTiming::BLANKING_NORMAL, 1600, 1200, 60, {1600, 112, 168, 280, 1200, 3, 4, 38}},
        {CvtTiming::BLANKING_NORMAL, 1440, 900, 60, {1440, 80, 152, 232, 900, 3, 6, 25}},
        {CvtTiming::BLANKING_NORMAL, 1920, 1200, 60, {1920, 136, 200, 336, 1200, 3, 6, 36}},
        {CvtTiming::BLANKING_NORMAL, 2560, 1440, 60, {2560, 192, 272, 464, 1440, 3, 5, 45}},
        {CvtTiming::BLANKING_REDUCED, 800, 600, 60, {800, 48, 32, 80, 600, 3, 4, 11}},
        {CvtTiming::BLANKING_REDUCED, 1920, 1080, 60, {1920, 48, 32, 80, 1080, 3, 5, 23}},
        {CvtTiming::BLANKING_REDUCED, 1680, 1050, 60, {1680, 48, 32, 80, 1050, 3, 6, 21}},
        {CvtTiming::BLANKING_REDUCED, 2560, 1600, 60, {2560, 48, 32, 80, 1600, 3, 6, 37}},
        {CvtTiming::BLANKING_REDUCED_V2, 800, 600, 60, {800, 8, 32, 40, 600, 4, 8, 6}},
        {CvtTiming::BLANKING_REDUCED_V2, 1920, 1080, 60, {1920, 8, 32, 40, 1080, 17, 8, 6}},
        // Vertical blanking never shrinks below the fixed porches and sync.
        {CvtTiming::BLANKING_REDUCED_V2, 640, 480, 30, {640, 8, 32, 40, 480, 1, 8, 6}},
    };
    for (const Case_t& c : cases)
    {
        // EXPECT_EQ does not stop the loop, so the trace is what ties a failure to its case.
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "@" + std::to_string(c.rate) +
                     " blanking " + std::to_string(c.blanking));
        EXPECT_EQ(CvtTiming::Compute(c.blanking, c.width, c.height, c.rate), c.expected);
    }
}

TEST(CvtTiming, SyncWidthSignalsTheAspectRatio)
{
    EXPECT_EQ(CvtTiming::GetAspectVSync(1024, 768), 4u);
    EXPECT_EQ(CvtTiming::GetAspectVSync(2560, 1440), 5u);
    EXPECT_EQ(CvtTiming::GetAspectVSync(1680, 1050), 6u);
    // 5:4 here and 5:3 on the next line share the width 7, so the width alone does not tell these
    // two apart.
    EXPECT_EQ(CvtTiming::GetAspectVSync(1280, 1024), 7u);
    EXPECT_EQ(CvtTiming::GetAspectVSync(1280, 768), 7u);
    // 2304 x 2880 reduces to 4:5, which matches none of the ratios above and gets the fallback
    // width 10.
    EXPECT_EQ(CvtTiming::GetAspectVSync(2304, 2880), 10u);
}

TEST(CvtTiming, TimingRecordFollowsTheLineNumbering)
{
    // 720 x 480p as CTA-861 numbers it: sync on lines 7 to 12, active from line 43.
    const R raster{720, 16, 62, 60, 480, 9, 6, 30};
    // The 7 is the first sync line. Sync lasts 6 lines, so its exclusive end is 13; 30 lines of
    // back porch end at 42, and 480 active lines run from 43 to 522, which puts the start of
    // blanking at 523.
    const IpmxCommon::VideoTimingInfo_t t = CvtTiming::ToTimingInfo(raster, 3, 7);
    EXPECT_EQ(t.hTotal, 858u);
    EXPECT_EQ(t.vTotal, 525u);
    EXPECT_EQ(t.vSyncStart, 7u);
    EXPECT_EQ(t.vSyncEnd, 13u);
    EXPECT_EQ(t.vBlankEnd, 42u);
    EXPECT_EQ(t.vBlankStart, 523u);
    EXPECT_EQ(t.formatMode, 3u);
    // The front porch is what lies between the last active line and the sync.
    const R cvt = CvtTiming::Compute(CvtTiming::BLANKING_NORMAL, 1600, 1200, 60);
    const IpmxCommon::VideoTimingInfo_t u = CvtTiming::ToTimingInfo(cvt);
    // Without a first sync line the whole front porch lies at the end of the frame: 1245 total
    // lines with blanking from 1243 leave 3.
    EXPECT_EQ(u.vTotal - u.vBlankStart + 1, cvt.vFrontPorch);
    EXPECT_EQ(u.hTotal - u.hActive, u.hBlankEnd);
}

TEST(CvtTiming, NoRateOrHeightGivesNoBlanking)
{
    // Width and height are handed through and the other six numbers are zero, so a caller must be
    // ready for a raster without sync.
    EXPECT_EQ(CvtTiming::Compute(CvtTiming::BLANKING_NORMAL, 800, 600, 0), (R{800, 0, 0, 0, 600, 0, 0, 0}));
    EXPECT_EQ(CvtTiming::Compute(CvtTiming::BLANKING_REDUCED_V2, 800, 0, 60), (R{800, 0, 0, 0, 0, 0, 0, 0}));
}
