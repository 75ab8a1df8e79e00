// VideoPreview on the manual clock, with the preview capture over the recording FPGA window and a
// preview area in the board's "/dev/mem": the scaler's size by aspect lock, the capture layout,
// the debounced input status, the JPEG file ffprobe reads, and the files at start and on failure.

#include "VideoPreview.h"

#include "../../support/FfmpegPicture.h"
#include "../../support/ZelTestServer.h"
#include "../LogCapture.h"
#include "CDataEngine.h"
#include "Clock.h"
#include "FpgaMemAdapter.h"
#include "Path.h"
#include "RecordingMemAdapter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr uint64_t kArea = PreviewCapturer::PREVIEW_PICTURE_DDR_BASE;
constexpr uint32_t kLayout = PreviewCapturer::REG_LAYOUT;

// The preview works on a thread of its own that sleeps on the manual clock between cycles. A test
// changes settings while that thread sleeps, then calls Cycle, which wakes it and returns once it
// sleeps again; only then are the log, the register writes and the JPEG file stable enough to
// check.
class VideoPreviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_Zel.Error(), "");
        fs::create_directories(m_Root("/dev"));
        fs::create_directories(m_Root("/rfs/active/boot"));
        const int fd = ::open(m_Root("/dev/mem").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // Extends the file to the end of the preview area, so that the whole area can be reached
        // at its real offset.
        EXPECT_EQ(::ftruncate(fd, off_t(kArea + PreviewCapturer::PREVIEW_PICTURE_DDR_SIZE)), 0);
        // What the FPGA captured: mid-grey in the capture's layout, a luma byte then a chroma byte.
        const std::vector<uint8_t> grey(3840 * 1080, 0x80);
        // One line is 1920 luma and 1920 chroma bytes, hence 3840 bytes for each of the 1080
        // lines.
        EXPECT_EQ(::pwrite(fd, grey.data(), grey.size(), off_t(kArea)), ssize_t(grey.size()));
        ::close(fd);
        // Saved values go to disk at once, so the saver never sits in a timed wait of its own.
        Engine().WhenSaved(UINT64_MAX, [](bool) {});
        Engine().CreateGroup("Unit", ".0", nullptr);
        Engine().CreateGroup("InputSelection", ".0", nullptr);
        Engine().CreateGroup("VideoDecode", ".1", nullptr);
    }
    void TearDown() override { m_Preview.reset(); }

    ZEL::CServerDataEngine& Engine() { return m_Zel.Engine(); }
    void Unit(bool encoder)
    {
        const std::string link = m_Root("/rfs/active/boot/system.bit");
        // The old link has to go first, as create_symlink fails on an existing name. The link's
        // target need not exist; its name tells the unit's kind.
        fs::remove(link);
        fs::create_symlink(encoder ? "lite_transmit.bit" : "lite_receive.bit", link);
        Set("unitMode", ".0", encoder ? "2" : "1");
    }
    void Set(const std::string& label, const std::string& inst, const std::string& value)
    {
        Engine().UpdateVar(label, ZEL::COid(inst), value);
        // Returns only after the change's subscribers have run, so the next cycle works with the
        // new value.
        Engine().WaitForEvents();
    }
    std::string Value(const std::string& label, const std::string& inst = ".1")
    {
        return Engine().GetVar("test", label, ZEL::COid(inst)).Val().ToString("<none>");
    }
    // An encoder whose preview runs at `width` with its height locked, on a 1080p60 input.
    void Start(const std::string& width = "640", const std::string& lock = "1",
               const std::string& state = "1")
    {
        Unit(true);
        Set("inputselectionActiveVideoFormat", ".0", "42");
        Set("videopreviewState", ".1", state);
        Set("videopreviewAspectLock", ".1", lock);
        Set("videopreviewWidth", ".1", width);
        Set("videopreviewHeight", ".1", "300");
        m_Preview = std::make_unique<VideoPreview>(Engine());
        // With another state no cycle is expected, so waiting for the sleep that ends one would
        // fail.
        if (state == "1")
            Settle();
    }
    // Waits until the preview thread sleeps after its cycle.
    void Settle()
    {
        // UPDATE_INTERVAL is in milliseconds, the clock's deadline in nanoseconds. A sleep begun
        // before the clock last moved ends earlier than this deadline.
        ASSERT_TRUE(QW::Clock::WaitForTimedWaitersUntil(
            1, QW::Clock::NowNs() + VideoPreview::UPDATE_INTERVAL * 1000000ull));
    }
    // Needs the thread asleep on entry, which Start and Settle ensure; the advance then releases
    // exactly one cycle.
    void Cycle()
    {
        QW::Clock::AdvanceMs(VideoPreview::UPDATE_INTERVAL);
        Settle();
    }
    // Counts over the whole test, since the log is not cleared between steps; a repeated message
    // therefore raises the expected number.
    size_t Logged(const std::string& part) const
    {
        const std::vector<std::string> lines = m_Log.Lines();
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& line)
                                    { return line.find(part) != std::string::npos; }));
    }
    fs::path Jpeg() { return m_Root("/rfs/active/preview/videopreview.jpeg"); }

    QW::Clock::CManualScope m_Clock;
    QW::Path::CScopedRoot m_Root;
    RecordingMemAdapter m_Mem;
    FpgaMemAdapter::CScopedStore m_Store{m_Mem};
    TestSupport::CZelTestServer m_Zel{m_Root.Folder()};
    ZEL::CAttachedThread m_Attached{m_Zel.Engine()};
    LogCapture m_Log{"kvz.videopreview"};
    // Declared last, so it is destroyed before the clock, the engine and the memory window that
    // its thread works with.
    std::unique_ptr<VideoPreview> m_Preview;
};

TEST_F(VideoPreviewTest, AStatusChangeWaitsOneCycleThenThePreviewIsCapturedScaledAndWritten)
{
    Start();
    EXPECT_EQ(Logged("scale preview from 1920x1080 to 640x360"), 1u);
    // 1 << 28 | 1080 << 16 | stride 3840, for an input captured at its full size.
    EXPECT_EQ(m_Mem.WritesTo(kLayout), (std::vector<uint32_t>{0x14380F00}));
    EXPECT_EQ(Value("videopreviewStatus"), "0");
    EXPECT_EQ(Logged("input status failure"), 1u);
    Cycle();
    EXPECT_TRUE(m_Mem.WritesTo(PreviewCapturer::REG_TRIGGER).empty()) << "the input is not ok";

    Set("inputselectionActiveInputStatus", ".0", "1");
    Cycle();
    // The first cycle that sees the new status only notes it; the second finds it unchanged,
    // publishes it and captures.
    EXPECT_EQ(Logged("wait some time for debouncing"), 1u);
    EXPECT_EQ(Value("videopreviewStatus"), "0");
    EXPECT_FALSE(fs::exists(Jpeg()));
    Cycle();
    EXPECT_EQ(Value("videopreviewStatus"), "1");
    EXPECT_EQ(Logged("input source ok"), 1u);
    const TestSupport::PictureProbe_t probe = TestSupport::ProbePicture(Jpeg());
    EXPECT_EQ(probe.codec, "mjpeg");
    EXPECT_EQ(probe.width, 640);
    EXPECT_EQ(probe.height, 360);
    EXPECT_FALSE(fs::exists(m_Root("/rfs/active/preview/videopreview.temp")));

    // The width: the height follows, rounded up to even.
    Set("videopreviewWidth", ".1", "500");
    Cycle();
    // 500 * 1080 / 1920 is 281.25, which becomes 282.
    EXPECT_EQ(Logged("scale preview from 1920x1080 to 500x282"), 1u);
    EXPECT_EQ(TestSupport::ProbePicture(Jpeg()).height, 282);

    // An UHD input is captured at half width and half height.
    Set("inputselectionActiveVideoFormat", ".0", "60");
    Cycle();
    EXPECT_EQ(m_Mem.WritesTo(kLayout).back(), 0x24380F00u) << "1080 << 16 | 2 << 28 | stride 3840";
    // Half of 3840x2160 is again 1920x1080, so the scaler is set up anew with the same sizes and
    // the same line appears a second time.
    EXPECT_EQ(Logged("scale preview from 1920x1080 to 500x282"), 2u);

    // The input lost: two cycles later the status says so and nothing more is captured.
    Set("inputselectionActiveInputStatus", ".0", "2");
    Cycle();
    Cycle();
    EXPECT_EQ(Value("videopreviewStatus"), "2");
    EXPECT_EQ(Logged("input source failure"), 1u);
    // Taken after the loss is published, because the cycles before that may still capture.
    const size_t triggers = m_Mem.WritesTo(PreviewCapturer::REG_TRIGGER).size();
    Cycle();
    EXPECT_EQ(m_Mem.WritesTo(PreviewCapturer::REG_TRIGGER).size(), triggers);
}

TEST_F(VideoPreviewTest, TheAspectLockDecidesWhichSideFollowsTheInput)
{
    struct Case_t
    {
        std::string lock;
        std::string width;  // the height setting is 300
        std::string scaled;
    };
    // Lock "2" keeps the height: 300 * 1920 / 1080 is 533.3, which becomes 534. Lock "0" takes
    // both settings as they are, even the odd width 321.
    const Case_t cases[] = {
        {"2", "640", "scale preview from 1920x1080 to 534x300"},
        {"0", "321", "scale preview from 1920x1080 to 321x300"},
    };
    for (const Case_t& c : cases)
    {
        Start(c.width, c.lock, "2");
        EXPECT_EQ(Logged(c.scaled), 1u) << c.lock;
        // Start builds the new preview before it releases the old one, so without this two would
        // live at once and both react to the settings.
        m_Preview.reset();
    }
}

TEST_F(VideoPreviewTest, TheFolderIsMadeAtStartAndAStalePictureGoes)
{
    Start("640", "1", "2");
    struct stat folder
    {
    };
    // SetUp does not make this folder, so its presence and mode come from the preview's start.
    ASSERT_EQ(::stat(m_Root("/rfs/active/preview").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0755u);
    m_Preview.reset();

    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the next preview starts.
    std::ofstream(Jpeg()) << "an old picture";
    m_Preview = std::make_unique<VideoPreview>(Engine());
    EXPECT_FALSE(fs::exists(Jpeg()));
}

TEST_F(VideoPreviewTest, APictureThatCannotBeWrittenLeavesThePublishedOneAndASizeOfZeroCapturesNothing)
{
    Set("inputselectionActiveInputStatus", ".0", "1");
    Start();
    Cycle();
    ASSERT_EQ(TestSupport::ProbePicture(Jpeg()).width, 640);
    const uintmax_t size = fs::file_size(Jpeg());

    // A link planted at the temporary name is not followed.
    const fs::path temp = m_Root("/rfs/active/preview/videopreview.temp");
    // Following the link would create this file, so its absence shows that the write was refused.
    const fs::path target = m_Root("/target");
    fs::create_symlink(target, temp);
    // A new width makes a replaced picture recognisable: the published one must keep both its size
    // and its 640 pixels.
    Set("videopreviewWidth", ".1", "320");
    Cycle();
    EXPECT_EQ(Logged("write preview failed"), 1u);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(fs::file_size(Jpeg()), size);
    EXPECT_EQ(TestSupport::ProbePicture(Jpeg()).width, 640);
    fs::remove(temp);
    // The failure is not lasting: once the name is free, the next cycle publishes at 320 without a
    // restart.
    Cycle();
    EXPECT_EQ(TestSupport::ProbePicture(Jpeg()).width, 320);

    Set("videopreviewWidth", ".1", "0");
    const size_t triggers = m_Mem.WritesTo(PreviewCapturer::REG_TRIGGER).size();
    Cycle();
    Cycle();
    // The height follows the locked width to 0, so the setting of 300 does not help. Two cycles
    // give one message, not one each.
    EXPECT_EQ(Logged("preview size 0x0 cannot be made"), 1u);
    EXPECT_EQ(m_Mem.WritesTo(PreviewCapturer::REG_TRIGGER).size(), triggers);
}

TEST_F(VideoPreviewTest, ADecoderWatchesTheDecodersStatusAndAPausedPreviewCapturesNothing)
{
    Unit(false);
    Set("inputselectionActiveVideoFormat", ".0", "42");
    Set("videodecodeStatus", ".1", "1");
    Set("videopreviewState", ".1", "1");
    Set("videopreviewWidth", ".1", "640");
    Set("videopreviewAspectLock", ".1", "1");
    m_Preview = std::make_unique<VideoPreview>(Engine());
    // A status already there at the start is published in the first cycle, without the extra cycle
    // a later change takes.
    Settle();
    EXPECT_EQ(Value("videopreviewStatus"), "1");
    EXPECT_EQ(TestSupport::ProbePicture(Jpeg()).height, 360);
    Set("inputselectionActiveInputStatus", ".0", "2");
    // Two cycles are what an encoder needs to publish a lost input, so a decoder that watched this
    // label would show 2 by now.
    Cycle();
    Cycle();
    EXPECT_EQ(Value("videopreviewStatus"), "1") << "an encoder's status is not a decoder's";

    // Paused while it sleeps: the sleep ends the cycle and no other begins.
    Set("videopreviewState", ".1", "0");
    const size_t triggers = m_Mem.WritesTo(PreviewCapturer::REG_TRIGGER).size();
    // Cycle cannot be used here, as its Settle insists on a thread that goes back to sleep.
    QW::Clock::AdvanceMs(VideoPreview::UPDATE_INTERVAL);
    EXPECT_FALSE(QW::Clock::WaitForTimedWaitersUntil(1, QW::Clock::NowNs() + 1, 300));
    EXPECT_EQ(m_Mem.WritesTo(PreviewCapturer::REG_TRIGGER).size(), triggers);
    EXPECT_TRUE(fs::exists(Jpeg())) << "the last picture stays";
    Set("videopreviewState", ".1", "1");
    Settle();
    // Resuming starts a cycle without moving the clock, and its single capture accounts for both
    // writes.
    EXPECT_EQ(m_Mem.WritesTo(PreviewCapturer::REG_TRIGGER).size(), triggers + 2)
        << "a capture pulses 1, then 0";
}
}  // namespace
