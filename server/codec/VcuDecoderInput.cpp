#include "VcuDecoderInput.h"

#include "Clock.h"
#include "FpgaMemAdapter.h"

#include <log4cpp/Category.hh>

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint32_t IDLE_PAUSE_US = 10000;
constexpr uint32_t EMPTY_PAUSE_US = 300;
constexpr uint32_t STOP_WAIT_MS = 1000;
constexpr uint32_t CLEAR_MAX_BLOCKS = 1025;
constexpr uint32_t MIN_FREE_BLOCKS = 4096;
constexpr uint32_t MAX_EMPTY_POLLS = 1000;
constexpr uint64_t BITRATE_PERIOD_US = 1000000;

uint32_t BigEndian32(const uint8_t* at)
{
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

// The codec and GOP mode a payload type announces.
std::pair<HcCodec_e, HcStreamGopMode_e> Announced(uint32_t payloadType)
{
    switch (payloadType)
    {
        case 96:
            return {HC_CODEC_H264, HC_STREAM_GOP_MODE_1};
        case 97:
            return {HC_CODEC_H265, HC_STREAM_GOP_MODE_1};
        case 98:
            return {HC_CODEC_H264, HC_STREAM_GOP_MODE_2};
        case 99:
            return {HC_CODEC_H265, HC_STREAM_GOP_MODE_2};
        default:
            return {HC_CODEC_NONE, HC_STREAM_GOP_MODE_NONE};
    }
}
}  // namespace

VcuDecoderInput::VcuDecoderInput()
    : m_Mem(*FpgaMemAdapter::Instance()),
      m_Log(log4cpp::Category::getInstance("kvz.vcudecin")),
      m_Nalu(new uint8_t[NALU_BUF_MAX_SIZE]),
      m_Thread(QW::CFunctor<bool()>(this, &VcuDecoderInput::ProcessReadThread), "KVZ-VcuDecIn",
               QW::CThread::GetHighestPriority(), 2)
{
    if (m_Ring.IsValid())
        m_Log.info("map success");
    else
        m_Log.error("map failed");

    m_Mem.Write(REG_ENABLE, 0);
    m_Mem.Write(REG_RELEASE, 0);
    m_Mem.Write(REG_BASE_HIGH, uint32_t(RBUF_DDR_BASE >> 32));
    m_Mem.Write(REG_BASE_LOW, uint32_t(RBUF_DDR_BASE));
    m_Mem.Write(REG_BLOCK_NUM, RBUF_BLK_NUM);
    m_Mem.Write(REG_BLOCK_SIZE, RBUF_BLK_SIZE);
    m_Mem.Write(REG_ENABLE, 1);

    m_LastBitrateUs = QW::Clock::NowUs();
    m_Thread.SetCancelHook(QW::CFunctor<void()>(this, &VcuDecoderInput::Wake));
    m_Thread.SetAffinity(3);
    m_Thread.Run();
}

VcuDecoderInput::~VcuDecoderInput()
{
    m_Log.info("destruct");
    m_Thread.Cancel();
    m_CodecDelegate.Clear();
    m_GopModeDelegate.Clear();
    m_Fragments.Clear();
    m_RawFragments.Clear();
    m_VideoBitrate.Clear();
    m_EndOfStream.Clear();
}

void VcuDecoderInput::Configure(const VcuDecodeInputConfig_t& config)
{
    std::lock_guard lock(m_ConfigMutex);
    m_Config = config;
}

VcuDecodeInputConfig_t VcuDecoderInput::GetConfig() const
{
    std::lock_guard lock(m_ConfigMutex);
    return m_Config;
}

bool VcuDecoderInput::Start()
{
    m_Log.info("start reading");
    m_Codec = HC_CODEC_NONE;
    m_GopMode = HC_STREAM_GOP_MODE_NONE;
    m_LastCc = 0;
    m_BlockLogCount = 0;
    m_Mem.Write(REG_ENABLE, 1);
    m_Running = true;
    Wake();
    return true;
}

void VcuDecoderInput::Stop()
{
    m_Log.info("stop reading");
    m_Running = false;
    if (OnReadThread())
    {
        // A subscriber of the read thread: no pass can run while this one lasts, so the
        // thread's acknowledgement is done here rather than waited for.
        if (m_LastBitrate != 0)
            ResetBitrate();
    }
    else
    {
        m_StopRequested = true;
        Wake();
        m_ReadStopped.Wait(STOP_WAIT_MS);
    }
    m_Mem.Write(REG_ENABLE, 0);
}

bool VcuDecoderInput::OnReadThread() const
{
    return m_ThreadId.load() == std::this_thread::get_id();
}

void VcuDecoderInput::SubscribeStreamCodec(const CodecFunctor_t& functor)
{
    m_CodecDelegate.Subscribe(functor);
}

void VcuDecoderInput::UnsubscribeStreamCodec(const CodecFunctor_t& functor)
{
    m_CodecDelegate.Unsubscribe(functor);
}

void VcuDecoderInput::SubscribeStreamGopMode(const GopModeFunctor_t& functor)
{
    m_GopModeDelegate.Subscribe(functor);
}

void VcuDecoderInput::UnsubscribeStreamGopMode(const GopModeFunctor_t& functor)
{
    m_GopModeDelegate.Unsubscribe(functor);
}

void VcuDecoderInput::SubscribeFragment(const FragmentFunctor_t& functor)
{
    m_Fragments.Subscribe(functor);
}

void VcuDecoderInput::UnsubscribeFragment(const FragmentFunctor_t& functor)
{
    m_Fragments.Unsubscribe(functor);
}

void VcuDecoderInput::SubscribeRawFragment(const FragmentFunctor_t& functor)
{
    m_RawFragments.Subscribe(functor);
}

void VcuDecoderInput::UnsubscribeRawFragment(const FragmentFunctor_t& functor)
{
    m_RawFragments.Unsubscribe(functor);
}

void VcuDecoderInput::SubscribeVideoBitrate(const BitrateFunctor_t& functor)
{
    m_VideoBitrate.Subscribe(functor);
}

void VcuDecoderInput::UnsubscribeVideoBitrate(const BitrateFunctor_t& functor)
{
    m_VideoBitrate.Unsubscribe(functor);
}

void VcuDecoderInput::SubscribeEndOfStream(const EndOfStreamFunctor_t& functor)
{
    m_EndOfStream.Subscribe(functor);
}

void VcuDecoderInput::UnsubscribeEndOfStream(const EndOfStreamFunctor_t& functor)
{
    m_EndOfStream.Unsubscribe(functor);
}

void VcuDecoderInput::ResetInputBitrate()
{
    if (m_LastBitrate != 0)
        ResetBitrate();
}

void VcuDecoderInput::ResetBitrate()
{
    {
        std::lock_guard lock(m_BitrateMutex);
        m_Bitrate.Reset();
        m_LastBitrate = 0;
        m_LastBitrateUs = QW::Clock::NowUs();
    }
    m_VideoBitrate(0);
}

void VcuDecoderInput::Pause(uint64_t us)
{
    m_Wake.WaitUntil(QW::Clock::AfterUs(us));
}

void VcuDecoderInput::Wake()
{
    m_Wake.Signal();
}

void VcuDecoderInput::ReleaseBlock()
{
    m_Mem.Write(REG_RELEASE, 0);
    m_Mem.Write(REG_RELEASE, 1);
    m_Mem.Write(REG_RELEASE, 0);
}

void VcuDecoderInput::ClearRingBuffer()
{
    for (uint32_t i = 0; i < CLEAR_MAX_BLOCKS; ++i)
    {
        if (m_Mem.Read(REG_READ_INDEX) == m_Mem.Read(REG_WRITE_INDEX))
            break;
        ReleaseBlock();
    }
}

bool VcuDecoderInput::ProcessReadThread()
{
    m_ThreadId = std::this_thread::get_id();
    // Without a mapping there is no ring to read: the thread only answers stops.
    if (!m_Running || !m_Ring.IsValid())
    {
        if (m_Ring.IsValid())
            ClearRingBuffer();
        if (m_StopRequested.exchange(false))
        {
            if (m_LastBitrate != 0)
                ResetBitrate();
            m_ReadStopped.Signal();
        }
        Pause(IDLE_PAUSE_US);
        return true;
    }

    uint32_t read = m_Mem.Read(REG_READ_INDEX);
    uint32_t write = m_Mem.Read(REG_WRITE_INDEX);
    // An index beyond the ring would take blocks outside the mapping.
    if (read > RBUF_BLK_NUM || write > RBUF_BLK_NUM)
    {
        if (!m_InvalidIndexLogged)
            m_Log.error("invalid ring index, rd %u wr %u", read, write);
        m_InvalidIndexLogged = true;
        ClearRingBuffer();
        Pause(EMPTY_PAUSE_US);
        return true;
    }
    m_InvalidIndexLogged = false;
    read %= RBUF_BLK_NUM;
    write %= RBUF_BLK_NUM;

    if (read == write)
    {
        Pause(EMPTY_PAUSE_US);
        if (++m_EmptyPolls > MAX_EMPTY_POLLS)
        {
            m_EmptyPolls = MAX_EMPTY_POLLS;
            if (m_LastBitrate != 0)
                ResetBitrate();
        }
        return true;
    }
    const uint32_t free = read > write ? read - write : read + RBUF_BLK_NUM - write;
    if (free < MIN_FREE_BLOCKS)
    {
        m_Log.warn("rbuf almost full, empty size %u", free);
        ClearRingBuffer();
        return true;
    }
    m_EmptyPolls = 0;
    const uint32_t end = read < write ? write : RBUF_BLK_NUM;
    for (uint32_t i = read; i < end; ++i)
        if (!ReadBlock(i))
            return true;
    if (read > write)
        for (uint32_t i = 0; i < write; ++i)
            if (!ReadBlock(i))
                return true;
    return true;
}

bool VcuDecoderInput::ReadBlock(unsigned int index)
{
    if (index >= RBUF_BLK_NUM || !m_Ring.IsValid())
        return false;
    const uint8_t* block = m_Ring.GetPointer() + size_t(index) * RBUF_BLK_SIZE;
    uint8_t header[RBUF_BLK_HEAD_SIZE];
    std::memcpy(header, block, sizeof header);
    const uint32_t ntpSeconds = BigEndian32(header);
    const uint32_t ntpNanoseconds = BigEndian32(header + 4);
    const uint32_t timeStamp = BigEndian32(header + 8);
    const uint32_t payloadSize = uint32_t(header[12]) * 16 + header[13] / 16;
    const bool endOfStream = header[13] & 1;
    const bool marker = header[14] & 0x80;
    const uint32_t payloadType = header[14] & 0x7F;
    const uint8_t cc = header[15] >> 2;
    const uint32_t cut = header[15] & 3;
    const uint32_t address = index * RBUF_BLK_SIZE;

    if (endOfStream)
    {
        m_EndOfStream();
        ReleaseBlock();
        return false;
    }

    if (cc == (m_LastCc + 1) % 64)
    {
        m_CcErrorLogged = false;
    }
    else if (!m_CcErrorLogged)
    {
        m_Log.warn("cc error old %d new %d, rd addr %08x", m_LastCc, cc, address);
        m_CcErrorLogged = true;
    }
    m_LastCc = cc;

    const auto [codec, gopMode] = Announced(payloadType);
    if (gopMode != m_GopMode && !m_GopModeDelegate.IsEmpty())
    {
        m_GopMode = gopMode;
        m_GopModeDelegate(gopMode);
    }
    if (codec != m_Codec && !m_CodecDelegate.IsEmpty())
    {
        m_Codec = codec;
        m_CodecDelegate(codec);
        if (m_LastBitrate != 0)
            ResetBitrate();
    }

    const VcuDecodeInputConfig_t config = GetConfig();
    if (config.inputLogFreq != 0 && ++m_BlockLogCount % config.inputLogFreq == 0)
        m_Log.info("rd addr %08x, cc %02x, pt %02x, size %u, cut %x, ntp_s %u, ntp_nsec %u, ts %u, codec %u", address,
                   cc, payloadType, payloadSize, cut, ntpSeconds, ntpNanoseconds, timeStamp, m_Codec);

    const uint32_t length = std::min(payloadSize, RBUF_BLK_PAYLOAD_MAX);
    const uint8_t* payload = block + RBUF_BLK_HEAD_SIZE;

    const uint64_t nowUs = QW::Clock::NowUs();
    if (m_PrevMarker && !marker)
    {
        m_FrameArrivalUs = nowUs;
        m_FrameLocal90k = m_FrmBuf.GetTimeStamp90kTicks();
        if (config.inputLogDelayTarget != 0)
        {
            const uint32_t delay = ((m_FrameLocal90k - timeStamp) / 2 / 45) * 1000;
            const uint32_t target = config.inputLogDelayTarget;
            const uint32_t tolerance = config.inputLogDelayTolerance;
            const uint32_t upper = target > UINT32_MAX - tolerance ? UINT32_MAX : target + tolerance;
            const uint32_t lower = tolerance > target ? 0 : target - tolerance;
            if (delay > upper || delay < lower)
                m_Log.warn("Frame cur90kTs %u, frame90kTs %u, delay %uus", m_FrameLocal90k, timeStamp, delay);
        }
    }
    if (marker && config.inputLogFrameDurationMaxTolerance != 0 &&
        nowUs - m_FrameArrivalUs >= config.inputLogFrameDurationMaxTolerance)
        m_Log.warn("Frame duration %luus is greater than max tolerance %u",
                   static_cast<unsigned long>(nowUs - m_FrameArrivalUs), config.inputLogFrameDurationMaxTolerance);
    m_PrevMarker = marker;

    const Vzm::Pcr pts(config.inputLogLocalTimestampEnable == 1 ? m_FrameLocal90k : timeStamp);
    if (config.assembleNalu)
    {
        if (m_NaluFill + length > NALU_BUF_MAX_SIZE)
        {
            // The unit cannot be whole: what was gathered and this block go, and the next unit
            // starts afresh.
            m_Log.error("copy nalu fragment overflow");
            m_NaluFill = 0;
            ReleaseBlock();
            return true;
        }
        std::memcpy(m_Nalu.get() + m_NaluFill, payload, length);
        m_NaluFill += length;
        if (cut == 0 || cut == 3)
        {
            m_Fragments(Vzm::Fragment(QW::CSlice<uint8_t>(m_Nalu.get(), m_NaluFill), pts));
            m_NaluFill = 0;
        }
    }
    else
    {
        m_Fragments(Vzm::Fragment(QW::CSlice<uint8_t>::Copy(payload, length), pts));
    }

    if (!m_RawFragments.IsEmpty())
    {
        QW::CSlice<uint8_t> raw(RBUF_BLK_HEAD_SIZE + length);
        std::memcpy(raw.Data(), header, RBUF_BLK_HEAD_SIZE);
        std::memcpy(raw.Data() + RBUF_BLK_HEAD_SIZE, payload, length);
        m_RawFragments(Vzm::Fragment(raw, pts));
    }

    uint64_t bitrate = 0;
    bool report = false;
    {
        std::lock_guard lock(m_BitrateMutex);
        m_Bitrate.AddBytes(length);
        if (nowUs - m_LastBitrateUs > BITRATE_PERIOD_US)
        {
            bitrate = m_Bitrate.CalculateBitrate();
            m_LastBitrate = bitrate;
            m_LastBitrateUs = nowUs;
            report = true;
        }
    }
    if (report)
        m_VideoBitrate(bitrate);

    ReleaseBlock();
    return true;
}
