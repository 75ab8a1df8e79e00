/*
 * Tests how PreviewCapturer programs an FPGA capture, waits for it and turns the captured lines
 * into a picture. A file under a scoped root serves as physical memory and a recording store as
 * the registers, so a test plays the FPGA by writing bytes into the file and setting the status
 * word. PreparePicture programs the layout; RequestPicture then triggers a capture, polls the
 * status and hands out the picture. The flags that hold back repeated log lines belong to the
 * process, so the fixture clears them before each test.
 */
#include "FpgaMemAdapter.h"
#include "PreviewCapturer.h"
#include "RecordingMemAdapter.h"
#include "VideoHalTestSupport.h"

#include "../../support/CommandRun.h"
#include "../../support/TempFolder.h"
#include "../LogCapture.h"

#include "Clock.h"
#include "Path.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The area's physical address doubles as a byte offset into the file, just as /dev/mem is indexed
// by physical address.
constexpr uint64_t kArea = PreviewCapturer::PREVIEW_PICTURE_DDR_BASE;

// Takes the format as a plain number, so a test can also pass one that the translation refuses,
// such as 8.
std::shared_ptr<Vzm::PictureInfo_t> Info(uint64_t width, uint64_t height, int32_t format)
{
    auto info = std::make_shared<Vzm::PictureInfo_t>();
    info->width = width;
    info->height = height;
    info->pixelFormat.format = static_cast<Vzm::PictureInfo_t::PixelFormat_e>(format);
    return info;
}

std::vector<uint8_t> Bytes(const QW::CSlice<uint8_t>& slice)
{
    return std::vector<uint8_t>(slice.begin(), slice.end());
}

// A board root whose "/dev/mem" reaches the preview area, and the FPGA window on a recording
// store whose capture state reads ready.
class PreviewCapturerTest : public ::testing::Test
{
protected:
    // The file must have its full size before the capturer is built, because the constructor maps
    // the area. A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_EQ(::mkdir(m_Root("/dev").c_str(), 0755), 0);
        m_Fd = ::open(m_Root("/dev/mem").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        ASSERT_GE(m_Fd, 0);
        // The file ends exactly where the area does, at 0x87E000000 + 0x2000000 = 0x880000000,
        // nominally 34 GiB. The extension reads as zeros and takes hardly any storage on a file
        // system with sparse files.
        ASSERT_EQ(::ftruncate(m_Fd, off_t(kArea + PreviewCapturer::PREVIEW_PICTURE_DDR_SIZE)), 0);
        m_Capturer = std::make_unique<PreviewCapturer>();
        // Start every test with the process-wide failure flags clear.
        ASSERT_TRUE(m_Capturer->WaitDataReady());
        Vzm::Picture ignored;
        ASSERT_TRUE(
            PreviewCapturer::GetTranslatePicture(Vzm::Picture(Info(2, 2, 14), Vzm::Pcr(), true), ignored));
        // Building the capturer already wrote registers; dropping them lets a test compare the
        // record with its own writes alone.
        m_Mem.ClearRecord();
    }
    void TearDown() override
    {
        m_Capturer.reset();
        // Still -1 when SetUp stopped at or before the open.
        if (m_Fd >= 0)
        {
            ::close(m_Fd);
        }
    }

    // What the FPGA writes: lines of `lineBytes` bytes, `stride` apart, from the area's start.
    void WriteCapture(const std::string& bytes, size_t lineBytes, size_t stride)
    {
        // The bytes must make up whole lines, because each pass hands pwrite a full lineBytes. The
        // gap between a line's end and the next stride keeps its old content. A failed ASSERT
        // leaves this helper, not the calling test.
        for (size_t line = 0; line * lineBytes < bytes.size(); ++line)
        {
            ASSERT_EQ(
                ::pwrite(m_Fd, bytes.data() + line * lineBytes, lineBytes, off_t(kArea + line * stride)),
                ssize_t(lineBytes));
        }
    }

    QW::Path::CScopedRoot m_Root;
    int m_Fd = -1;
    RecordingMemAdapter m_Mem;
    // Refers to m_Mem, so it is declared after it and destroyed before it.
    FpgaMemAdapter::CScopedStore m_Store{m_Mem};
    std::unique_ptr<PreviewCapturer> m_Capturer;
};

TEST(PreviewCapturerStride, WholeClocksOfFourPixelsAlignedToSixteenBytes)
{
    // Four pixels take 8 bytes. 9 pixels need 3 clocks or 24 bytes, rounded up to 32; 1922 pixels
    // need 481 clocks or 3848 bytes, rounded up to 3856.
    const std::pair<unsigned, unsigned> cases[] = {{1, 16},      {4, 16},      {5, 16},      {9, 32},
                                                   {1918, 3840}, {1920, 3840}, {1922, 3856}, {0, 0}};
    for (const auto& [width, stride] : cases)
    {
        EXPECT_EQ(PreviewCapturer::GetStride(width), stride) << width;
    }
    // Twice this width does not fit in 32 bits. The check asks for alignment, not for one
    // particular value.
    EXPECT_EQ(PreviewCapturer::GetStride(0xFFFFFFFFu) % 16, 0u) << "saturates, still aligned";
}

TEST_F(PreviewCapturerTest, TellsTheFpgaTheAreaAndTheLayout)
{
    RecordingMemAdapter mem;
    // A store of its own, in place before the capturer is built, catches the constructor's writes,
    // which SetUp erased from the fixture's record.
    FpgaMemAdapter::CScopedStore store(mem);
    PreviewCapturer capturer;
    // The address 0x87E000000 is split into its low 32 bits and the 8 above them.
    EXPECT_EQ(mem.Writes(), (std::vector<RecordingMemAdapter::Write_t>{{0x9A120, 0x7E000000}, {0x9A124, 8}}));

    mem.ClearRecord();
    ASSERT_TRUE(capturer.PreparePicture(*Info(1920, 1080, 3), false));
    ASSERT_TRUE(capturer.PreparePicture(*Info(1920, 1080, 14), true));
    // The low 16 bits are the stride, 0xF00 = 3840, and the next 12 are the lines, 0x438 = 1080.
    // The top four bits read 1 for the first call and 2 for the second.
    EXPECT_EQ(mem.WritesTo(0x9A128), (std::vector<uint32_t>{0x14380F00, 0x24380F00}));
}

TEST_F(PreviewCapturerTest, ALayoutBeyondTheAreaOrItsFieldsIsNeverProgrammed)
{
    LogCapture log("kvz.previewcapturer");
    // 40000 pixels make a stride of 80000, above 65535. 16384 x 2049 is 33570816 bytes against an
    // area of 33554432, which 2048 lines fill exactly. The last width has its low 32 bits clear
    // and is refused like the zero sizes.
    const std::pair<uint64_t, uint64_t> sizes[] = {
        {40000, 100},  // stride beyond 16 bits
        {1920, 4096},  // lines beyond 12 bits
        {8192, 2049},  // 16384 x 2049 bytes: more than the area
        {0, 1080},    {1920, 0}, {uint64_t{1} << 33, 1},
    };
    for (const auto& [width, height] : sizes)
    {
        EXPECT_FALSE(m_Capturer->PreparePicture(*Info(width, height, 14), false)) << width << "x" << height;
    }
    // A refusal comes before the first register write, so the FPGA keeps the layout it had.
    EXPECT_TRUE(m_Mem.Writes().empty());
    Vzm::Picture out;
    EXPECT_FALSE(m_Capturer->RequestPicture(out));
    EXPECT_TRUE(m_Mem.WritesTo(0x9A12C).empty()) << "nothing prepared, nothing triggered";
    EXPECT_EQ(log.Lines().front(),
              "ERROR PreparePicture(): a capture of 40000x100 does not fit the preview area");
    // The area filled to its last byte.
    EXPECT_TRUE(m_Capturer->PreparePicture(*Info(8192, 2048, 14), false));
}

TEST_F(PreviewCapturerTest, ALostCaptureIsLoggedOncePerRunOfFailures)
{
    QW::Clock::CManualScope clock;
    ASSERT_TRUE(m_Capturer->PreparePicture(*Info(64, 8, 14), false));
    LogCapture log("kvz.previewcapturer");
    // Bit 2 stays set, so the status never reads ready and RequestPicture waits until it gives up.
    m_Mem.SetWord(0x9A130, 0x4);
    Vzm::Picture out;
    bool got = true;
    RunPassingWaits([&] { got = m_Capturer->RequestPicture(out); }, 10);
    EXPECT_FALSE(got);
    // The trigger is lowered again although the capture was lost.
    EXPECT_EQ(m_Mem.WritesTo(0x9A12C), (std::vector<uint32_t>{1, 0}));
    // The number of status reads pins down the length of the wait. It is taken before the second
    // request adds its own.
    const auto accesses = m_Mem.Accesses();
    EXPECT_EQ(
        std::count_if(accesses.begin(), accesses.end(),
                      [](const RecordingMemAdapter::Access_t& a) { return !a.write && a.offset == 0x9A130; }),
        199);
    // This failure adds no log line, because the first one already raised the flag.
    RunPassingWaits([&] { got = m_Capturer->RequestPicture(out); }, 10);
    EXPECT_FALSE(got);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"WARN wait data ready timeout"}));

    m_Mem.SetWord(0x9A130, 0x8);  // bits 2:0 clear: ready
    EXPECT_TRUE(m_Capturer->RequestPicture(out));
    EXPECT_EQ(log.Lines().back(), "INFO data ready");
    // Recovery is logged once as well, so a second success leaves the log at two lines.
    EXPECT_TRUE(m_Capturer->RequestPicture(out));
    EXPECT_EQ(log.Lines().size(), 2u);
}

TEST_F(PreviewCapturerTest, TheCaptureLayoutIsHandedOnAsTheAreaItself)
{
    // 6 pixels take 12 bytes in a stride of 16. The last 4 bytes of each line are padding that
    // stays in the channel, hence a length of 2 x 16 = 32.
    ASSERT_TRUE(m_Capturer->PreparePicture(*Info(6, 2, 14), false));
    const std::string line0 = "ABCDEFGHIJKL";  // 6 pixels, 2 bytes each
    const std::string line1 = "abcdefghijkl";
    WriteCapture(line0 + line1, 12, 16);
    Vzm::Picture out;
    ASSERT_TRUE(m_Capturer->RequestPicture(out));
    EXPECT_EQ(out.GetChannelLineSize(0), 16u);
    ASSERT_EQ(out.GetChannel(0).Length(), 32u);
    const std::vector<uint8_t> bytes = Bytes(out.GetChannel(0));
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 12), line0);
    EXPECT_EQ(std::string(bytes.begin() + 16, bytes.begin() + 28), line1);
    EXPECT_FALSE(out.GetChannel(1).HasBuffer());

    // Shared, not copied: the next capture shows through a picture handed out, which keeps the
    // area mapped even past its capturer.
    WriteCapture("Z", 1, 16);
    EXPECT_EQ(out.GetChannel(0)[0], 'Z');
    // The read after this would touch unmapped memory if the mapping ended with the capturer.
    m_Capturer.reset();
    EXPECT_EQ(out.GetChannel(0)[1], 'B');
}

TEST_F(PreviewCapturerTest, PlanarFormatsSplitEachLineByItsOwnLineSize)
{
    // 5 pixels: Y0 Cb0 Y1 Cr0 Y2 Cb1 Y3 Cr1 Y4 Cb2, in a 16-byte stride.
    ASSERT_TRUE(m_Capturer->PreparePicture(*Info(5, 2, 3), false));
    WriteCapture(
        "0a1b2c3d4e"
        "5f6g7h8i9j",
        10, 16);
    Vzm::Picture out;
    ASSERT_TRUE(m_Capturer->RequestPicture(out));
    EXPECT_EQ(out.GetInfo()->pixelFormat.format, Vzm::PictureInfo_t::PIXEL_FORMAT_I422);
    EXPECT_EQ(Bytes(out.GetChannel(0)),
              std::vector<uint8_t>({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
    // 5 pixels give 3 chroma samples per line. The third Cr would sit at byte 11, past the 10
    // bytes captured, and comes out as 0.
    EXPECT_EQ(Bytes(out.GetChannel(1)), std::vector<uint8_t>({'a', 'c', 'e', 'f', 'h', 'j'}));
    EXPECT_EQ(Bytes(out.GetChannel(2)), std::vector<uint8_t>({'b', 'd', 0, 'g', 'i', 0}));

    // 4:4:4: each chroma sample shown on both pixels of its pair.
    ASSERT_TRUE(m_Capturer->PreparePicture(*Info(5, 2, 6), false));
    // Nothing has overwritten the area, so the same capture is now read as another format.
    ASSERT_TRUE(m_Capturer->RequestPicture(out));
    EXPECT_EQ(Bytes(out.GetChannel(1)),
              std::vector<uint8_t>({'a', 'a', 'c', 'c', 'e', 'f', 'f', 'h', 'h', 'j'}));
    EXPECT_EQ(Bytes(out.GetChannel(2)), std::vector<uint8_t>({'b', 'b', 'd', 'd', 0, 'g', 'g', 'i', 'i', 0}));
}

TEST_F(PreviewCapturerTest, TranslationRefusesWhatItCannotReadWholeAndLogsOnce)
{
    LogCapture log("kvz.previewcapturer");
    Vzm::Picture out;
    // This refusal neither logs nor raises the failure flag; otherwise the size error expected
    // below would be held back.
    EXPECT_FALSE(PreviewCapturer::GetTranslatePicture(Vzm::Picture(), out)) << "no picture info";

    // 8 lines of 16 bytes need 128 bytes, so 100 is too short.
    QW::CSlice<uint8_t> planes[3] = {QW::CSlice<uint8_t>(100), {}, {}};
    const uint32_t lineSizes[3] = {16, 0, 0};
    const Vzm::Picture tooShort(Info(6, 8, 3), Vzm::Pcr(), planes, lineSizes);
    EXPECT_FALSE(PreviewCapturer::GetTranslatePicture(tooShort, out));
    EXPECT_FALSE(PreviewCapturer::GetTranslatePicture(tooShort, out));
    const Vzm::Picture noPlane(Info(6, 8, 6), Vzm::Pcr(), true);
    EXPECT_FALSE(PreviewCapturer::GetTranslatePicture(noPlane, out));
    EXPECT_FALSE(PreviewCapturer::GetTranslatePicture(Vzm::Picture(Info(6, 8, 8), Vzm::Pcr()), out));
    EXPECT_TRUE(out.IsEmpty()) << "a refused translation leaves the output alone";
    // Four refusals for three different reasons leave one line: the first raises the flag, and the
    // others stay silent until a translation succeeds.
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{
                  "ERROR GetTranslatePicture Input picture size(100) is not dismatch lineSize(16) height(8)",
              }));

    // Exactly 128 bytes are enough. The success clears the flag, so the next refusal is logged
    // with its own reason.
    planes[0] = QW::CSlice<uint8_t>(128);
    ASSERT_TRUE(PreviewCapturer::GetTranslatePicture(
        Vzm::Picture(Info(6, 8, 3), Vzm::Pcr(), planes, lineSizes), out));
    EXPECT_FALSE(PreviewCapturer::GetTranslatePicture(Vzm::Picture(Info(6, 8, 8), Vzm::Pcr()), out));
    EXPECT_EQ(log.Lines().back(), "ERROR GetTranslatePicture Unsupport pixel format(8)");
}

TEST(PreviewCapturerUnmapped, AnUnmappedAreaRefusesCapturesAndSaysSo)
{
    QW::Path::CScopedRoot root;  // no "/dev/mem" at all
    RecordingMemAdapter mem;
    FpgaMemAdapter::CScopedStore store(mem);
    // Set up before the capturer, whose constructor logs the failed mapping.
    LogCapture log("kvz.previewcapturer");
    PreviewCapturer capturer;
    // Programming the layout succeeds without the mapping; the request is what fails, before it
    // triggers anything.
    EXPECT_TRUE(capturer.PreparePicture(*Info(1920, 1080, 3), false));
    Vzm::Picture out;
    EXPECT_FALSE(capturer.RequestPicture(out));
    EXPECT_TRUE(mem.WritesTo(0x9A12C).empty());
    EXPECT_EQ(
        log.Lines().front(),
        "ERROR PreviewCapturer(): cannot map the preview area, 0x2000000 bytes at physical 0x87e000000");
}

// ffmpeg writes a test picture as packed yuyv422, which is the capture's own layout, and converts
// it to planar yuv422p itself; the capturer's split of the packed capture must give the same planes.
TEST_F(PreviewCapturerTest, AFormatThreeCaptureMatchesFfmpegsOwnPlanarConversion)
{
    TestSupport::CTempFolder scratch("korvalen-preview");
    ASSERT_FALSE(scratch.Path().empty());
    // At 1920 a line fills its stride of 3840 bytes. At 1922 it has 3844 bytes in a stride of
    // 3856, so the split must skip 12 bytes of padding per line.
    for (const auto& [width, height] : {std::pair<unsigned, unsigned>{1920, 1080}, {1922, 64}})
    {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const std::string packed = (scratch.Path() / "capture.yuyv").string();
        const std::string planar = (scratch.Path() / "planes.yuv").string();
        // The -y option lets the second size overwrite the files of the first.
        const std::vector<std::string> quiet = {"ffmpeg", "-hide_banner", "-loglevel",
                                                "error",  "-nostdin",     "-y"};
        std::vector<std::string> make = quiet;
        make.insert(make.end(), {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=1", "-frames:v", "1",
                                 "-pix_fmt", "yuyv422", "-f", "rawvideo", packed});
        const auto made = TestSupport::RunCommand(make, scratch.Path());
        ASSERT_EQ(made.status, 0) << made.err;
        std::vector<std::string> convert = quiet;
        convert.insert(convert.end(), {"-f", "rawvideo", "-pix_fmt", "yuyv422", "-video_size", size, "-i",
                                       packed, "-pix_fmt", "yuv422p", "-f", "rawvideo", planar});
        const auto converted = TestSupport::RunCommand(convert, scratch.Path());
        ASSERT_EQ(converted.status, 0) << converted.err;
        const std::string capture = TestSupport::ReadWhole(packed);
        const std::string planes = TestSupport::ReadWhole(planar);
        ASSERT_EQ(capture.size(), size_t{width} * height * 2);

        ASSERT_TRUE(m_Capturer->PreparePicture(*Info(width, height, 3), false));
        // The raw file has its lines back to back; here they are spread out to the capture's
        // stride.
        WriteCapture(capture, size_t{width} * 2, PreviewCapturer::GetStride(width));
        Vzm::Picture out;
        ASSERT_TRUE(m_Capturer->RequestPicture(out)) << size;
        const size_t luma = size_t{width} * height;
        // 4:2:2 halves chroma across but not down, so at these even widths each chroma plane is
        // half the luma: 1036800 of 2073600 bytes at 1920x1080.
        const size_t chroma = luma / 2;
        ASSERT_EQ(planes.size(), luma + 2 * chroma);
        EXPECT_TRUE(Bytes(out.GetChannel(0)) == std::vector<uint8_t>(planes.begin(), planes.begin() + luma))
            << size;
        EXPECT_TRUE(Bytes(out.GetChannel(1)) ==
                    std::vector<uint8_t>(planes.begin() + luma, planes.begin() + luma + chroma))
            << size;
        EXPECT_TRUE(Bytes(out.GetChannel(2)) ==
                    std::vector<uint8_t>(planes.begin() + luma + chroma, planes.end()))
            << size;
    }
}
}  // namespace
