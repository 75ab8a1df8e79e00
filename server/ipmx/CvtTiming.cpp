/*
 * Calculates the porches, syncs and totals of a video raster from its size and frame rate, and
 * turns such a raster into a timing record. Compute settles the shared cases first and then
 * branches by blanking type; both reduced types get their blanking lines from ReducedVBlankLines,
 * while normal blanking derives its own from an estimated line period. Nothing is stored between
 * calls.
 */
#include "CvtTiming.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr uint32_t kCellGranularity = 8;
constexpr double kMinVSyncBackPorchUs = 550.0;  // normal blanking: sync + back porch at least
constexpr uint32_t kMinVFrontPorch = 3;
constexpr uint32_t kMinVBackPorch = 6;
constexpr double kBlankingOffsetC = 30.0;     // C' = (C - J) * K / 256 + J with C 40, J 20, K 128
constexpr double kBlankingGradientM = 300.0;  // M' = K / 256 * M with M 600
constexpr uint32_t kHSyncPercent = 8;
constexpr double kMinDutyCycle = 20.0;

constexpr double kRbMinVBlankUs = 460.0;
constexpr uint32_t kRbHFrontPorch = 48;
constexpr uint32_t kRbHSync = 32;
constexpr uint32_t kRbHBackPorch = 80;
constexpr uint32_t kRbVFrontPorch = 3;

constexpr uint32_t kRb2HFrontPorch = 8;
constexpr uint32_t kRb2HSync = 32;
constexpr uint32_t kRb2HBackPorch = 40;
constexpr uint32_t kRb2VSync = 8;
constexpr uint32_t kRb2MinVFrontPorch = 1;

// Lines of vertical blanking that reduced blanking needs: the minimum blanking time in whole
// lines plus one, and never fewer than the fixed porches and sync.
uint32_t ReducedVBlankLines(uint32_t height, uint32_t rate, uint32_t minimumLines)
{
    // Example for 1080 lines at 60 Hz: (16666.67 - 460) / 1080 is about 15.006 us a line, 460 /
    // 15.006 is 30.65, so 30 + 1 = 31 lines. Rate and height must not be 0, which Compute rules
    // out beforehand.
    const double hPeriodEstUs = (1000000.0 / rate - kRbMinVBlankUs) / height;
    const auto lines = static_cast<uint32_t>(std::floor(kRbMinVBlankUs / hPeriodEstUs)) + 1;
    return std::max(lines, minimumLines);
}
}  // namespace

uint32_t CvtTiming::GetAspectVSync(uint32_t width, uint32_t height)
{
    struct Aspect_t
    {
        uint32_t w, h, vSync;
    };
    constexpr Aspect_t kAspects[] = {{4, 3, 4}, {16, 9, 5}, {16, 10, 6}, {5, 4, 7}, {15, 9, 7}};
    for (const Aspect_t& aspect : kAspects)
    {
        // Cross-multiplied in 64 bits, so the ratio must hold exactly and no division rounds it.
        // 1920x1080 gives 17280 on both sides and 5 lines; 1366x768 gives 12294 against 12288,
        // matches no row and ends at 10.
        if (static_cast<uint64_t>(width) * aspect.h == static_cast<uint64_t>(height) * aspect.w)
        {
            return aspect.vSync;
        }
    }
    return 10;
}

CvtTiming::Raster_t CvtTiming::Compute(Blanking_e blanking, uint32_t width, uint32_t height, uint32_t rate)
{
    Raster_t raster;
    raster.vActive = height;
    // Both are divisors below. The result then holds the active size alone, with porches and syncs
    // left at 0.
    if (rate == 0 || height == 0)
    {
        raster.hActive = width;
        return raster;
    }

    if (blanking == BLANKING_REDUCED_V2)
    {
        // Version 2 keeps the active width to the pixel and fixes the back porch.
        raster.hActive = width;
        raster.hFrontPorch = kRb2HFrontPorch;
        raster.hSync = kRb2HSync;
        raster.hBackPorch = kRb2HBackPorch;
        const uint32_t vBlank =
            ReducedVBlankLines(height, rate, kRb2MinVFrontPorch + kRb2VSync + kMinVBackPorch);
        raster.vSync = kRb2VSync;
        raster.vBackPorch = kMinVBackPorch;
        // The front porch takes up the remainder, at least 1 line thanks to the minimum passed
        // above. With 31 lines of blanking it is 31 - 8 - 6 = 17.
        raster.vFrontPorch = vBlank - kRb2VSync - kMinVBackPorch;
        return raster;
    }

    // Cut down to whole cells of 8 pixels, so 1366 becomes 1360. The aspect ratio below is still
    // judged by the width asked for.
    raster.hActive = width / kCellGranularity * kCellGranularity;
    raster.vSync = GetAspectVSync(width, height);

    if (blanking == BLANKING_REDUCED)
    {
        raster.hFrontPorch = kRbHFrontPorch;
        raster.hSync = kRbHSync;
        raster.hBackPorch = kRbHBackPorch;
        const uint32_t vBlank =
            ReducedVBlankLines(height, rate, kRbVFrontPorch + raster.vSync + kMinVBackPorch);
        raster.vFrontPorch = kRbVFrontPorch;
        // Here the back porch takes up the remainder: for 1920x1080 at 60 Hz 31 - 3 - 5 = 23
        // lines, and never under 6.
        raster.vBackPorch = vBlank - kRbVFrontPorch - raster.vSync;
        return raster;
    }

    // For 1920x1080 at 60 Hz the line period is 16116.67 / 1083, about 14.88 us. Sync and back
    // porch then need 36 + 1 = 37 lines, which leaves a back porch of 32.
    const double hPeriodEstUs = (1000000.0 / rate - kMinVSyncBackPorchUs) / (height + kMinVFrontPorch);
    uint32_t vSyncBackPorch = static_cast<uint32_t>(std::floor(kMinVSyncBackPorchUs / hPeriodEstUs)) + 1;
    vSyncBackPorch = std::max(vSyncBackPorch, raster.vSync + kMinVBackPorch);
    raster.vFrontPorch = kMinVFrontPorch;
    raster.vBackPorch = vSyncBackPorch - raster.vSync;

    const double dutyCycle =
        std::max(kMinDutyCycle, kBlankingOffsetC - kBlankingGradientM * hPeriodEstUs / 1000.0);
    const uint32_t cell2 = 2 * kCellGranularity;
    // Rounded down to 16 pixels so that half of it is still a whole cell. At a duty cycle of about
    // 25.54 % a width of 1920 gives 658 pixels, cut to 656.
    const auto hBlank =
        static_cast<uint32_t>(std::floor(raster.hActive * dutyCycle / (100.0 - dutyCycle) / cell2)) * cell2;
    const uint32_t hTotal = raster.hActive + hBlank;
    // With a total of 2576 pixels, 8 % is 206, cut to 200. The back porch is half the blanking,
    // 328, and the front porch gets what is left, 128.
    raster.hSync = hTotal * kHSyncPercent / 100 / kCellGranularity * kCellGranularity;
    raster.hBackPorch = hBlank / 2;
    raster.hFrontPorch = hBlank - raster.hSync - raster.hBackPorch;
    return raster;
}

IpmxCommon::VideoTimingInfo_t CvtTiming::ToTimingInfo(const Raster_t& raster, uint32_t formatMode,
                                                      uint32_t firstSyncLine)
{
    IpmxCommon::VideoTimingInfo_t info;
    info.controlWord = 161;
    info.formatMode = formatMode;
    info.vTotal = raster.VTotal();
    info.vActive = raster.vActive;
    info.hTotal = raster.HTotal();
    info.hActive = raster.hActive;
    info.hSyncStart = raster.hFrontPorch;
    info.hSyncEnd = raster.hFrontPorch + raster.hSync;
    info.vSyncStart = firstSyncLine;
    info.vSyncEnd = firstSyncLine + raster.vSync;
    info.hBlankStart = 1;
    info.hBlankEnd = raster.hFrontPorch + raster.hSync + raster.hBackPorch;
    info.vBlankEnd = firstSyncLine - 1 + raster.vSync + raster.vBackPorch;
    info.vBlankStart = info.vBlankEnd + raster.vActive + 1;
    return info;
}
