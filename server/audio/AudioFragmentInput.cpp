#include "AudioFragmentInput.h"

#include "FpgaMemAdapter.h"

#include <log4cpp/Category.hh>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>

namespace Ring = CompressedAudioRing;

AudioFragmentInput::AudioFragmentInput()
    : m_MemFile(MEM_DEV, 1, 0, true),
      m_RingMem(m_MemFile, RBUF_DDR_SIZE, RBUF_DDR_BASE),
      m_MemAdapter(*FpgaMemAdapter::Instance()),
      m_Thread(QW::MakeFunctor(this, &AudioFragmentInput::ReceiveThread), "AudioFrameReceive",
               QW::CThread::GetHighestPriority(), QW::CThread::GetPolicy()),
      m_Log(log4cpp::Category::getInstance("kvz.AudioFragmentInput"))
{
    if (!m_RingMem.IsValid())
    {
        m_Log.error("%s(): the compressed-audio ring of %s is not mapped, no audio is received",
                    "AudioFragmentInput", MEM_DEV);
    }
}

AudioFragmentInput::~AudioFragmentInput()
{
    m_Running = false;
    m_Thread.Cancel();
}

// The reader keeps pace with the FPGA, so it sleeps on real time whatever clock the schedules
// run on.
void AudioFragmentInput::Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void AudioFragmentInput::RunThread() { m_Thread.Run(); }

// The pass under way ends (and answers the stop) before Stop goes on: its subscribers are
// removed, and the chain behind them destroyed, right after Stop.
void AudioFragmentInput::PauseThread() { m_Thread.PauseAndWait(); }

void AudioFragmentInput::Start()
{
    if (m_Running)
    {
        m_Log.warn("%s(): It has started", "Start");
        return;
    }
    if (!m_RingMem.IsValid())
    {
        m_Log.error("%s(): the compressed-audio ring is not mapped, not started", "Start");
        return;
    }
    m_Log.debug("%s(): start writing", "Start");
    ResetRingBuffer();
    ConfigAdtsHeader();
    m_PtsCount = 0;
    // The slices of a unit a stop cut short belong to no unit that follows.
    m_Slices.clear();
    m_Running = true;
    RunThread();
}

void AudioFragmentInput::Stop()
{
    if (!m_Running)
    {
        m_Log.warn("%s(): It has stoped", "Stop");
        return;
    }
    m_Log.debug("%s(): stop writing", "Stop");
    m_Running = false;
    m_StopRequest = true;
    PauseThread();
    // The pass that ran has answered: its signal is taken. With none under way the request is
    // withdrawn, so that no later pass answers a stop that is over.
    if (!m_StopRequest.exchange(false))
    {
        m_StopAck.Wait(MAX_DRAIN_WAIT_MS);
    }
    ClearRingBuffer();
}

void AudioFragmentInput::ResetRingBuffer()
{
    m_Log.debug("%s(): reset ring buffer", "ResetRingBuffer");
    m_MemAdapter.Write(REG_ENABLE, 0);
    m_MemAdapter.Write(REG_READ_STROBE, 0);
    m_MemAdapter.Write(REG_BASE_HIGH, uint32_t(RBUF_DDR_BASE >> 32));
    m_MemAdapter.Write(REG_BASE_LOW, uint32_t(RBUF_DDR_BASE & 0xFFFFFFFF));
    m_MemAdapter.Write(REG_BLOCK_COUNT, RBUF_BLK_NUM);
    m_MemAdapter.Write(REG_BLOCK_SIZE, RBUF_BLK_SIZE);
    m_MemAdapter.Write(REG_ENABLE, 1);
}

void AudioFragmentInput::ConfigAdtsHeader()
{
    m_Log.debug("%s(): config adts header", "ConfigAdtsHeader");
    // ID (MPEG-4), layer, protection_absent, profile, sampling_frequency_index (48 kHz),
    // channel_configuration (2).
    static const uint32_t kFields[] = {0, 0, 1, 0, 3, 2};
    for (uint32_t i = 0; i < 6; ++i)
    {
        m_MemAdapter.Write(REG_ADTS_FIRST + i * 4, kFields[i]);
    }
}

void AudioFragmentInput::PulseReadStrobe()
{
    m_MemAdapter.Write(REG_READ_STROBE, 0);
    m_MemAdapter.Write(REG_READ_STROBE, 1);
    m_MemAdapter.Write(REG_READ_STROBE, 0);
}

void AudioFragmentInput::ClearRingBuffer()
{
    for (uint32_t i = 0; i < CLEAR_STROBES_MAX; ++i)
    {
        const uint32_t read = m_MemAdapter.Read(REG_READ_INDEX);
        const uint32_t write = m_MemAdapter.Read(REG_WRITE_INDEX);
        if (read == write)
        {
            return;
        }
        PulseReadStrobe();
    }
}

bool AudioFragmentInput::IsOutputFifoFull() { return m_MemAdapter.Read(REG_OUTPUT_FIFO_LEVEL) > OUTPUT_FIFO_MAX; }

unsigned AudioFragmentInput::GetRingBufferWaterLine() { return m_MemAdapter.Read(REG_WATER_LINE); }

unsigned long AudioFragmentInput::CalculatePts() { return (m_PtsCount++) * 90000; }

void AudioFragmentInput::AnswerStop()
{
    if (m_StopRequest.exchange(false))
    {
        m_StopAck.Signal();
    }
}

bool AudioFragmentInput::ReceiveThread()
{
    AnswerStop();
    if (!m_Running)
    {
        Sleep(5);
        ClearRingBuffer();
        AnswerStop();
        return true;
    }
    if (GetRingBufferWaterLine() > WATER_LINE_MAX)
    {
        m_Log.debug("%s(): clear ring buffer when it accumulates more than %d au slices 512B", "ReceiveThread",
                    int(WATER_LINE_MAX));
        ClearRingBuffer();
        AnswerStop();
        return true;
    }
    if (!m_GetSendDoneDelegate())
    {
        ++m_SendDoneWaits;
        Sleep(1);
        if (m_SendDoneWaits < SEND_DONE_WAIT_MAX)
        {
            AnswerStop();
            return true;
        }
        m_Log.debug("%s(): aac received timeout=%dms", "ReceiveThread", int(m_SendDoneWaits));
        m_SetSendDoneDelegate(true);
    }
    m_SendDoneWaits = 0;
    const uint32_t read = m_MemAdapter.Read(REG_READ_INDEX);
    const uint32_t write = m_MemAdapter.Read(REG_WRITE_INDEX);
    if (read >= RBUF_BLK_NUM || write >= RBUF_BLK_NUM)
    {
        m_Log.error("%s(): ring indexes outside the ring: read %u, write %u", "ReceiveThread", read, write);
        Sleep(1);
        AnswerStop();
        return true;
    }
    if (read == write)
    {
        Sleep(1);
        AnswerStop();
        return true;
    }
    const uint32_t count = (write + RBUF_BLK_NUM - read) % RBUF_BLK_NUM;
    for (uint32_t k = 0; k < count && m_Running; ++k)
    {
        if (!m_GetSendDoneDelegate())
        {
            break;
        }
        if (IsOutputFifoFull())
        {
            Sleep(20);
            break;
        }
        ReadBlock((read + k) % RBUF_BLK_NUM);
    }
    AnswerStop();
    return true;
}

bool AudioFragmentInput::ReadBlock(unsigned index)
{
    const uint8_t* block = m_RingMem.GetPointer() + size_t(index % RBUF_BLK_NUM) * RBUF_BLK_SIZE;
    uint8_t header[Ring::HEADER_SIZE];
    std::memcpy(header, block, sizeof header);
    const unsigned cc = header[Ring::RX_SLICE] >> 2;
    if (cc != (m_LastSliceCc + 1) % 64)
    {
        m_Log.error("%s(): aac sliced cc err: cur_slice_cc=%d, last_slice_cc=%d", "ReadBlock", int(cc),
                    int(m_LastSliceCc));
    }
    m_LastSliceCc = cc;
    PulseReadStrobe();

    const unsigned position = header[Ring::RX_SLICE] & 3;
    if (m_Slices.size() >= SLICES_MAX)
    {
        m_Log.error("%s(): %zu slices without a last slice dropped", "ReadBlock", m_Slices.size());
        m_Slices.clear();
    }
    m_Slices.push_back(QW::CSlice<unsigned char>::Copy(block + Ring::HEADER_SIZE, Ring::PAYLOAD_MAX));
    if (position == Ring::SLICE_FIRST || position == Ring::SLICE_MIDDLE)
    {
        return true;
    }

    QW::CSlice<unsigned char> joined(m_Slices.size() * Ring::PAYLOAD_MAX);
    for (size_t i = 0; i < m_Slices.size(); ++i)
    {
        std::memcpy(joined.Data() + i * Ring::PAYLOAD_MAX, m_Slices[i].Data(), Ring::PAYLOAD_MAX);
    }
    m_Slices.clear();
    // A frame length past the bytes received is cut to them.
    const size_t length = std::min<size_t>(GetFrameSize(joined), joined.Length());
    const QW::CSlice<unsigned char> payload = QW::CSlice<unsigned char>::Copy(joined.Data(), length);
    const unsigned long pts = CalculatePts();
    const Vzm::Fragment fragment(payload, Vzm::Pcr(pts), 0);
    m_SetSendDoneDelegate(false);
    m_TimestampDelegate(pts, Ring::GetBigEndian32(header + Ring::RX_TIMESTAMP));
    m_FragmentDelegate(fragment);
    WriteAudioFile(Vzm::AudioCodecInfo_t::CODEC_AAC_ADTS, payload);
    return true;
}

unsigned AudioFragmentInput::GetFrameSize(const QW::CSlice<unsigned char>& buffer)
{
    if (buffer.Length() <= 6 || buffer[0] != 0xFF || buffer[1] != 0xF1)
    {
        return 0;
    }
    return (unsigned(buffer[3] & 3) << 11) | (unsigned(buffer[4]) << 3) | (unsigned(buffer[5]) >> 5);
}

void AudioFragmentInput::WriteAudioFile(Vzm::AudioCodecInfo_t::Codec_e, const QW::CSlice<unsigned char>& payload)
{
    m_DumpFile.Write(DUMP_FILE, payload.Data(), payload.Length());
}
