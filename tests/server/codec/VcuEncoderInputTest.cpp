// VcuEncoderInput on the test FPGA that plays the frame-buffer write IP (WriteIpFpga.h), with a
// picture source of the test's own handing out VCU buffers by their addresses.

#include "AlBufPool.h"
#include "FpgaMemAdapter.h"
#include "VcuEncoderInput.h"
#include "VcuPictureInfo_t.h"
#include "WriteIpFpga.h"

#include "../LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

namespace
{
using Write_t = RecordingMemAdapter::Write_t;
using Pixel = Vzm::PictureInfo_t;

// The n-th buffer handed out has its luma at BUFFER_BASE + n * BUFFER_STEP, so a captured address
// alone tells which buffer it was and in what order it came. The chroma offset of 0x800000 stays
// inside the step, so two buffers do not overlap.
constexpr uint32_t BUFFER_BASE = 0x10000000;
constexpr uint32_t BUFFER_STEP = 0x01000000;

// The engine's side: empty buffers on request, the captured pictures in order.
class CEngine
{
public:
    struct Captured_t
    {
        uint32_t luma;
        uint32_t lines;  // the IP's line count when the picture came
        Vzm::Pcr pts;
    };

    explicit CEngine(CWriteIpFpga& fpga) : m_Fpga(fpga) {}

    Vzm::Picture Request()
    {
        std::lock_guard lock(m_Mutex);
        // The throws are used up before a buffer is counted, so a throwing request skips no
        // address: with m_Throws at 2, the third request still gets the buffer at BUFFER_BASE.
        if (m_Throws > 0)
        {
            --m_Throws;
            throw bufpool_decommited_error();
        }
        // Once m_Buffers have been handed out, each further request gets an empty picture instead
        // of a buffer.
        if (m_Handed >= m_Buffers)
            return Vzm::Picture();
        auto info = std::make_shared<VcuPictureInfo_t>();
        info->width = 640;
        info->height = 480;
        info->pixelFormat = {Pixel::PIXEL_FORMAT_NV12, true};
        info->lumaPhysAddr = BUFFER_BASE + m_Handed * BUFFER_STEP;
        info->chromaPhysAddr = info->lumaPhysAddr + 0x800000;
        ++m_Handed;
        return Vzm::Picture(info, Vzm::Pcr(), true);
    }

    void Put(const Vzm::Picture& picture)
    {
        // The cast gives null for a picture that does not carry VCU buffer information. Such a
        // picture is recorded with luma 0, which matches no address from Request().
        const auto* info = dynamic_cast<const VcuPictureInfo_t*>(picture.GetInfo().get());
        std::lock_guard lock(m_Mutex);
        // The line count is read at the moment of the hand-on, because the low latency test judges
        // by it how much of the frame was written by then.
        m_Captured.push_back({info ? info->lumaPhysAddr : 0, m_Fpga.Lines(), picture.GetPts()});
        m_Changed.notify_all();
    }

    bool WaitCaptured(size_t count)
    {
        std::unique_lock lock(m_Mutex);
        // The predicate is checked before the first wait, so pictures that arrived earlier count
        // too. After 60 seconds without enough of them the result is false and the caller's ASSERT
        // ends the test.
        return m_Changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_Captured.size() >= count; });
    }

    std::vector<Captured_t> Captured()
    {
        std::lock_guard lock(m_Mutex);
        return m_Captured;
    }

    void Attach(VcuEncoderInput& input)
    {
        // The functors hold a plain pointer to this object, so the engine has to outlive the
        // input's calls. The tests therefore declare the engine before the input, which is then
        // destroyed first.
        input.SubscribeRequestPicture(VcuEncoderInput::RequestFunctor_t(this, &CEngine::Request));
        input.Subscribe(VcuEncoderInput::PictureFunctor_t(this, &CEngine::Put));
    }

    // Both are set by a test before Start(), while no request can be running.
    uint32_t m_Buffers = 1000;
    int m_Throws = 0;

private:
    CWriteIpFpga& m_Fpga;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    uint32_t m_Handed = 0;
    std::vector<Captured_t> m_Captured;
};

// The ratio of 35 shows only in the low latency case with mode 5, where it is the percentage of
// lines to wait for. The other cases hand a picture on by other rules.
VcuEncodeInputConfig_t Config(uint64_t width, uint64_t height, int32_t latencyMode, bool syncIp = false)
{
    VcuEncodeInputConfig_t config;
    config.inputDelayRatio = 35;
    config.syncIpState = syncIp;
    config.latencyMode = latencyMode;
    config.pictureInfo.width = width;
    config.pictureInfo.height = height;
    config.pictureInfo.frameRateNum = 60;
    config.pictureInfo.pixelFormat = {Pixel::PIXEL_FORMAT_NV12, true};
    return config;
}

class VcuEncoderInputTest : public ::testing::Test
{
protected:
    // Counts log lines that contain the text, not occurrences, so a line holding it twice counts
    // once.
    size_t Count(const std::string& part) const
    {
        size_t count = 0;
        for (const std::string& line : m_Log.Lines())
            count += line.find(part) != std::string::npos;
        return count;
    }

    // The order of these members matters: each is built after what it refers to, and the input
    // goes first at the end, while engine, log and register store still exist.
    CWriteIpFpga m_Fpga;
    FpgaMemAdapter::CScopedStore m_Store{m_Fpga};
    LogCapture m_Log{"kvz.vcuencin"};
    CEngine m_Engine{m_Fpga};
    VcuEncoderInput m_Input;
};

TEST_F(VcuEncoderInputTest, TheFirstFrameSetsTheIpUpAndEachLaterFrameHandsItsBufferOn)
{
    // Five frames give four pictures, because the first one is not handed on.
    m_Fpga.frameLimit = 5;
    m_Engine.Attach(m_Input);
    m_Input.Configure(Config(640, 480, 3));
    m_Input.Start();
    ASSERT_TRUE(m_Engine.WaitCaptured(4));
    m_Input.Stop();

    // The first frame went to the safe area and primed the first buffer; every later one is handed
    // on as it completes, in the order the buffers came.
    const auto captured = m_Engine.Captured();
    ASSERT_EQ(captured.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(captured[i].luma, BUFFER_BASE + i * BUFFER_STEP);
        EXPECT_TRUE(captured[i].pts.IsValid());
    }
    EXPECT_EQ(Count("INFO first frame 640x480 10000000 rdyaddr 7b000000"), 1u);
    EXPECT_EQ(Count("INFO Output picture is yuv420, enable the conversion of yuv422 to yuv42"), 1u);
    EXPECT_EQ(Count("WARN"), 0u);

    // The set-up, in order: the block stopped, the conversion on, the IP stopped, reset and
    // configured, the safe pair, the first buffer, read done cleared, the block and the IP started on the safe
    // pair.
    constexpr uint32_t W = CWriteIpFpga::WRAPPER;
    constexpr uint32_t I = CWriteIpFpga::IP;
    // Writes to other registers are skipped, so the comparison below fixes the order of the set-up
    // steps without depending on unrelated accesses.
    const std::set<uint32_t> watched = {W + 0x18, W + 0x14, I + 0x00, W + 0x10, W + 0x30, W + 0x34, W + 0x38,
                                        W + 0x3C, W + 0x20, W + 0x24, W + 0x28, W + 0x2C, W + 0xB4, I + 0x30};
    std::vector<Write_t> setUp;
    for (const Write_t& write : m_Fpga.Writes())
    {
        if (!watched.count(write.offset))
            continue;
        setUp.push_back(write);
        // Writing 1 to the IP's first register ends the set-up. Without this stop, the buffer
        // addresses written for later frames would land in the list as well.
        if (write.offset == I && write.value == 1)
            break;
    }
    // 0x10000000 is the luma address of the first buffer and 0x10800000 its chroma, 0x800000
    // further on. The list is compared as a whole, so an extra, absent or swapped write to a
    // watched register fails the test.
    const std::vector<Write_t> expected = {
        {W + 0x18, 0},          {W + 0x14, 0x10},       {I, 0},          {I, 0x20},
        {W + 0x10, 1},          {W + 0x10, 0},          {I, 0},          {W + 0x30, 0x7B000000}, {W + 0x34, 8},
        {W + 0x38, 0x7C000000}, {W + 0x3C, 8},          {W + 0x20, 0x10000000}, {W + 0x24, 0},
        {W + 0x28, 0x10800000}, {W + 0x2C, 0},          {W + 0xB4, 1},   {W + 0xB4, 0},
        {W + 0x18, 1},          {I + 0x30, 0x7B000000}, {I, 1},
    };
    EXPECT_EQ(setUp, expected);
}

TEST_F(VcuEncoderInputTest, LowLatencyHandsThePictureOnOnceItsShareOfLinesIsWritten)
{
    struct Case_t
    {
        const char* name;
        VcuEncodeInputConfig_t config;
        uint32_t lines;
    };
    // 2160 * 35 / 100 is 756, and the count has to be past that, so 757 is the first that passes.
    // With the sync IP in use one written line is enough, although the mode is 3.
    const Case_t cases[] = {
        {"35 % of 2160 lines: past line 756", Config(3840, 2160, 5), 757},
        {"the sync IP holds the encoder back: as soon as writing has begun", Config(3840, 2160, 3, true), 1},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets an FPGA, store, engine and input of its own, so that line counts and
        // buffer numbers start afresh. Two frames are enough for one captured picture.
        CWriteIpFpga fpga;
        fpga.frameLimit = 2;
        FpgaMemAdapter::CScopedStore store(fpga);
        CEngine engine(fpga);
        VcuEncoderInput input;
        engine.Attach(input);
        input.Configure(c.config);
        input.Start();
        ASSERT_TRUE(engine.WaitCaptured(1));
        input.Stop();
        const auto captured = engine.Captured();
        ASSERT_EQ(captured.size(), 1u);
        EXPECT_EQ(captured[0].luma, BUFFER_BASE);
        EXPECT_EQ(captured[0].lines, c.lines);
    }
}

TEST_F(VcuEncoderInputTest, AWithdrawnPoolAndAMissingBufferOnlyPassARound)
{
    m_Fpga.frameLimit = 3;
    // Two requests in a row throw. The three frames still give two pictures and two warnings, so a
    // failed round uses up no frame and does not end the reading thread.
    m_Engine.m_Throws = 2;
    m_Engine.Attach(m_Input);
    m_Input.Configure(Config(640, 480, 3));
    m_Input.Start();
    ASSERT_TRUE(m_Engine.WaitCaptured(2));
    m_Input.Stop();
    EXPECT_EQ(Count("WARN ProcessReadThread() bufpool_decommited_error"), 2u);
    EXPECT_EQ(m_Engine.Captured().size(), 2u);
}

TEST_F(VcuEncoderInputTest, AnInvalidFormatChangesNothingAndAStoppedStageCapturesNothing)
{
    m_Engine.Attach(m_Input);
    VcuEncodeInputConfig_t invalid = Config(640, 480, 3);
    // Only the format is spoilt while size and rate stay valid, so the refusal can come from
    // nothing else.
    invalid.pictureInfo.pixelFormat.format = Pixel::PIXEL_FORMAT_INVALID;
    m_Input.Configure(invalid);
    EXPECT_EQ(Count("ERROR VcuEncoderInput:: Invalid frame info! This should never happen\n"), 1u);
    m_Input.Start();
    m_Input.Stop();
    EXPECT_TRUE(m_Engine.Captured().empty());
    EXPECT_TRUE(m_Fpga.Writes().empty()) << "never configured: the IP is left alone";
    EXPECT_EQ(Count("INFO stop reading"), 1u);
}
}  // namespace
