/*
 * Writes the video input registers; a lone write goes out directly, while a series or a
 * read-modify-write holds m_Mutex.
 */
#include "VideoInputFpgaHal.h"

VideoInputFpgaHal::VideoInputFpgaHal(IMemAdapter& mem)
    : m_Log(log4cpp::Category::getInstance("korvalen.videoInputFpgaHal")), m_Mem(mem)
{
}

void VideoInputFpgaHal::SetVideoInputRegister(VideoCfg_e value)
{
    m_Mem.Write(REG_VIDEO_INPUT_CFG, value);
}

void VideoInputFpgaHal::SetVideoClockCfg(uint32_t value)
{
    QW::CMutex::Guard guard(m_Mutex);
    // A value of 0x12 lands as 0x120; the other register bits are kept.
    RegisterSequence::WriteMasked(m_Mem, REG_VIDEO_CLOCK_CFG, 0xff0U, (value & 0xffU) << 4);
}

void VideoInputFpgaHal::SetVideoPictureRegister(const IpmxCommon::VideoTimingInfo_t& timing)
{
    QW::CMutex::Guard guard(m_Mutex);
    RegisterSequence::WriteTimingWords(m_Mem, REG_PICTURE_TIMING, timing);
}

void VideoInputFpgaHal::SetJpegVideoClock(uint32_t m, uint32_t n, uint32_t select)
{
    QW::CMutex::Guard guard(m_Mutex);
    const uint32_t selectWord = (select & 0xffU) << 4;
    m_Mem.Write(REG_JPEG_CLOCK_M, m);
    m_Mem.Write(REG_JPEG_CLOCK_N, n);
    // M and N are in place before the load bit rises. A select of 3 writes 0x31, then 0x30.
    m_Mem.Write(REG_JPEG_CLOCK_SELECT, selectWord | 1U);
    m_Mem.Write(REG_JPEG_CLOCK_SELECT, selectWord);
}
