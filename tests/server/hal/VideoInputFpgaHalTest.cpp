#include "RecordingMemAdapter.h"
#include "VideoHalTestSupport.h"
#include "VideoInputFpgaHal.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Write_t = RecordingMemAdapter::Write_t;

class VideoInputFpgaHalTest : public ::testing::Test
{
protected:
    RecordingMemAdapter m_Mem;
    VideoInputFpgaHal m_Hal{m_Mem};
};

TEST_F(VideoInputFpgaHalTest, JpegVideoClockLoadsMAndNThenStrobesTheSelect)
{
    m_Hal.SetJpegVideoClock(148500000, 200000000, 3);
    EXPECT_EQ(
        m_Mem.Writes(),
        (std::vector<Write_t>{{0x91a30, 148500000}, {0x91a34, 200000000}, {0x91a38, 0x31}, {0x91a38, 0x30}}));

    // Only the select's low 8 bits reach the register.
    m_Mem.ClearRecord();
    m_Hal.SetJpegVideoClock(0, 200000000, 0x1ff);
    EXPECT_EQ(m_Mem.WritesTo(0x91a38), (std::vector<uint32_t>{0xff1, 0xff0}));
}

TEST_F(VideoInputFpgaHalTest, VideoClockCfgReplacesBits4To11Only)
{
    struct Case_t
    {
        uint32_t before, value, after;
    };
    for (const Case_t& c : {Case_t{0x00000000, 0x04, 0x00000040}, Case_t{0xffffffff, 0x00, 0xfffff00f},
                            Case_t{0x12345678, 0x1ab, 0x12345ab8}})
    {
        m_Mem.SetWord(0x90030, c.before);
        m_Hal.SetVideoClockCfg(c.value);
        EXPECT_EQ(m_Mem.Word(0x90030), c.after) << std::hex << c.before << " " << c.value;
    }
}

TEST_F(VideoInputFpgaHalTest, InputRegisterAndPictureTimingAreWrittenAsGiven)
{
    m_Hal.SetVideoInputRegister(VideoInputFpgaHal::VideoCfg_e(0x2000000));
    m_Hal.SetVideoPictureRegister(DistinctTiming());

    std::vector<Write_t> expected{{0x9002c, 0x2000000}};
    for (const Write_t& write : DistinctTimingWrites(0x90150))
    {
        expected.push_back(write);
    }
    EXPECT_EQ(m_Mem.Writes(), expected);
}
}  // namespace
