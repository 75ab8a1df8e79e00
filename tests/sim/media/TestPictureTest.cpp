// The simulated board's test picture in each memory layout of the frame-buffer IPs, read back
// sample by sample (and by ffmpeg where it has the layout) and turned into RGB.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../support/CommandRun.h"
#include "../../support/TempFolder.h"
#include "../../support/TestPictureCheck.h"
#include "TestPicture.h"

namespace
{
// Each picture is drawn by CTestPicture into plain byte vectors, turned into RGB and handed to
// ExpectBarsAndCounter with the counter value that was drawn. Sample, ToRgb and Clamp do the
// conversion in the four-layout test, while the last test leaves it to ffmpeg. The refusal test
// draws nothing and only asks for the layout lookup and Valid(). Every layout is filled in the
// same order: the lookup by format code first, then width, height and stride, then the picture
// built from it.
constexpr uint64_t kTimeNs = 1767000000ull * 1000000000ull + 123456789;

struct Case_t
{
    uint32_t format;  // the IP's memory video format code
    const char* name;
    // Bytes per line, not pixels: 1920 ten-bit samples take 640 words, so 2560 bytes. The two
    // 4:2:0 rows add 64 bytes of padding, which catches code that takes the width for the stride.
    uint32_t stride;
};

// A sample of a line, as the frame-buffer IP's memory layout has it.
uint16_t Sample(const uint8_t* line, uint32_t index, bool tenBit)
{
    if (!tenBit)
        return line[index];
    // Three samples share a little-endian 32-bit word, lowest bits first, with the top two bits
    // unused. Sample 4 lies in the word at byte 4, shifted by 10.
    const uint8_t* word = line + index / 3 * 4;
    const uint32_t value =
        uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24;
    return uint16_t(value >> (10 * (index % 3)) & 0x3FF);
}

uint8_t Clamp(double value)
{
    // Clamping comes before the cast, since a rounded 256 would otherwise wrap to 0.
    return uint8_t(std::lround(std::fmin(std::fmax(value, 0.0), 255.0)));
}

// The planes as packed RGB, through the BT.709 limited-range matrix.
std::vector<uint8_t> ToRgb(const CTestPicture::Layout_t& layout, const std::vector<uint8_t>& luma,
                           const std::vector<uint8_t>& chroma)
{
    std::vector<uint8_t> rgb(size_t(layout.width) * layout.height * 3);
    // Ten-bit codes are four times the 8-bit ones (black 64 against 16), so one division lets both
    // depths share the offsets below.
    const double scale = layout.tenBit ? 4.0 : 1.0;
    for (uint32_t y = 0; y < layout.height; ++y)
    {
        const uint8_t* lumaLine = luma.data() + size_t(y) * layout.stride;
        const uint8_t* chromaLine = chroma.data() + size_t(layout.fourTwoZero ? y / 2 : y) * layout.stride;
        for (uint32_t x = 0; x < layout.width; ++x)
        {
            const double yy = (Sample(lumaLine, x, layout.tenBit) / scale - 16) / 219;
            // Cb sits at the even index and Cr right after it, so pixels 6 and 7 both use samples
            // 6 and 7.
            const double cb = (Sample(chromaLine, x / 2 * 2, layout.tenBit) / scale - 128) / 224;
            const double cr = (Sample(chromaLine, x / 2 * 2 + 1, layout.tenBit) / scale - 128) / 224;
            uint8_t* pixel = &rgb[(size_t(y) * layout.width + x) * 3];
            pixel[0] = Clamp(255 * (yy + 1.5748 * cr));
            pixel[1] = Clamp(255 * (yy - 0.1873 * cb - 0.4681 * cr));
            pixel[2] = Clamp(255 * (yy + 1.8556 * cb));
        }
    }
    return rgb;
}

TEST(TestPicture, BarsAndCounterReadBackInEveryLayout)
{
    const Case_t cases[] = {
        {18, "Y_UV8 (4:2:2 8-bit)", 1920},
        {19, "Y_UV8_420 (4:2:0 8-bit)", 1984},
        {22, "Y_UV10 (4:2:2 10-bit)", 2560},
        {23, "Y_UV10_420 (4:2:0 10-bit)", 2624},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTestPicture::Layout_t layout;
        ASSERT_TRUE(CTestPicture::LayoutOfMemoryFormat(c.format, layout));
        layout.width = 1920;
        layout.height = 1080;
        layout.stride = c.stride;
        CTestPicture picture(layout);
        ASSERT_TRUE(picture.Valid());
        // With a nonzero fill, a pixel that Draw leaves out does not pass for a zeroed one.
        std::vector<uint8_t> luma(size_t(c.stride) * 1080, 0xAB);
        std::vector<uint8_t> chroma(size_t(c.stride) * CTestPicture::ChromaLines(layout), 0xAB);
        EXPECT_EQ(chroma.size(), size_t(c.stride) * (layout.fourTwoZero ? 540 : 1080));
        picture.Draw(luma.data(), chroma.data(), 0xA5C30F1Eu, kTimeNs);
        TestSupport::ExpectBarsAndCounter(ToRgb(layout, luma, chroma), 1920, 1080, 0xA5C30F1Eu, 1.0);

        // The next frame: only the figures and the strip change.
        std::vector<uint8_t> before = luma;
        // Drawn over the first frame without refilling, so stale figures would show up in the
        // second check.
        picture.Draw(luma.data(), chroma.data(), 0xA5C30F1Fu, kTimeNs + 16666667);
        const size_t barBytes = size_t(c.stride) * CTestPicture::BarsHeight(1080);
        EXPECT_TRUE(std::equal(luma.begin(), luma.begin() + long(barBytes), before.begin()));
        EXPECT_NE(luma, before);
        TestSupport::ExpectBarsAndCounter(ToRgb(layout, luma, chroma), 1920, 1080, 0xA5C30F1Fu, 1.0);
    }
}

TEST(TestPicture, RefusesWhatTheIpCannotWrite)
{
    CTestPicture::Layout_t layout;
    EXPECT_FALSE(CTestPicture::LayoutOfMemoryFormat(12, layout)) << "YUYV8 is no semi-planar layout";
    EXPECT_FALSE(CTestPicture::LayoutOfMemoryFormat(0, layout));
    ASSERT_TRUE(CTestPicture::LayoutOfMemoryFormat(22, layout));
    // Ten-bit lines need a word per three pixels, rounded up: 64 pixels take 22 words, exactly 88
    // bytes, while 2556 is one word short for 1920. The widths 62, 1921 and 8194 have ample
    // stride, so the width itself is refused.
    const struct
    {
        uint32_t width, height, stride;
        bool valid;
    } sizes[] = {
        {1920, 1080, 2560, true},  {1920, 1080, 2556, false}, {62, 64, 128, false},
        {1921, 1080, 4096, false}, {8194, 64, 16384, false},  {64, 64, 88, true},
    };
    for (const auto& size : sizes)
    {
        layout.width = size.width;
        layout.height = size.height;
        layout.stride = size.stride;
        EXPECT_EQ(CTestPicture(layout).Valid(), size.valid)
            << size.width << "x" << size.height << " stride " << size.stride;
    }
}

// ffmpeg reads the 4:2:0 8-bit layout as its nv12 (its converter takes no nv16): the same bars
// and counter.
TEST(TestPicture, FfmpegReadsThe8Bit420LayoutAlike)
{
    TestSupport::CTempFolder scratch;
    CTestPicture::Layout_t layout;
    ASSERT_TRUE(CTestPicture::LayoutOfMemoryFormat(19, layout));
    layout.width = 1280;
    layout.height = 720;
    layout.stride = 1280;
    CTestPicture picture(layout);
    // Raw nv12 has no line padding and its chroma follows the luma directly, hence one buffer and
    // a stride equal to the width.
    std::vector<uint8_t> planes(size_t(1280) * (720 + CTestPicture::ChromaLines(layout)));
    picture.Draw(planes.data(), planes.data() + 1280 * 720, 123456789, kTimeNs);
    const std::filesystem::path raw = scratch.Path() / "nv12.yuv";
    const std::filesystem::path rgb = scratch.Path() / "nv12.rgb";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // ffmpeg opens it.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(planes.data()), long(planes.size()));
    // Raw video carries no colour description, so the matrix and range are spelled out.
    const auto result = TestSupport::RunCommand(
        {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "nv12", "-s", "1280x720", "-i",
         raw.string(), "-vf", "scale=in_color_matrix=bt709:in_range=tv:out_range=pc", "-f", "rawvideo",
         "-pix_fmt", "rgb24", rgb.string()},
        scratch.Path());
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string bytes = TestSupport::ReadWhole(rgb);
    TestSupport::ExpectBarsAndCounter(std::vector<uint8_t>(bytes.begin(), bytes.end()), 1280, 720, 123456789,
                                      3.0);
}
}  // namespace
