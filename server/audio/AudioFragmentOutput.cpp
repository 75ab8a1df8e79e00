#include "AudioFragmentOutput.h"

#include "FpgaMemAdapter.h"

#include "AudioEncodeChain.h"

#include <log4cpp/Category.hh>

#include <cstring>

namespace
{
// Both live for the whole process: the blocks of every writer are numbered on (the first block
// carries 1), and a unit finding no record takes the last oldest one.
uint8_t s_BlockCounter = 0;
AudioFragmentOutput::TimestampInfo_t s_Fallback;
}  // namespace

AudioFragmentOutput::AudioFragmentOutput()
    : m_File(MEM_DEV, 1, 0, true),
      m_Mapping(m_File, RBUF_DDR_SIZE, RBUF_DDR_BASE),
      m_Registers(*FpgaMemAdapter::Instance()),
      m_Log(log4cpp::Category::getInstance("kvz.AudioFragmentOutput"))
{
}

AudioFragmentOutput::~AudioFragmentOutput() = default;

void AudioFragmentOutput::Start()
{
    m_Log.debug("%s(): start writing", "Start");
    ResetRingBuffer();
    {
        QW::CMutex::Guard lock(m_Mutex);
        m_Timestamps.clear();
    }
    m_Running = true;
}

void AudioFragmentOutput::Stop()
{
    m_Log.debug("%s(): stop writing", "Stop");
    m_Running = false;
}

void AudioFragmentOutput::ResetRingBuffer()
{
    CompressedAudioRing::ResetWriter(m_Registers);
    m_Log.debug("%s(): reset ring buffer", "ResetRingBuffer");
}

void AudioFragmentOutput::ReceiveTimestamp(unsigned long pts, unsigned int first, unsigned int second,
                                           unsigned int third)
{
    QW::CMutex::Guard lock(m_Mutex);
    if (m_Timestamps.size() < TIMESTAMP_QUEUE_MAX)
    {
        m_Timestamps.push_back(TimestampInfo_t{pts, first, second, third});
    }
}

AudioFragmentOutput::TimestampInfo_t AudioFragmentOutput::GetTimestampInfo(unsigned long key)
{
    return TakeTimestampInfo(uint64_t(key));
}

AudioFragmentOutput::TimestampInfo_t AudioFragmentOutput::TakeTimestampInfo(std::optional<uint64_t> key)
{
    QW::CMutex::Guard lock(m_Mutex);
    if (m_Timestamps.empty())
    {
        return s_Fallback;
    }
    if (key)
    {
        for (auto record = m_Timestamps.begin(); record != m_Timestamps.end(); ++record)
        {
            if (record->pts == *key)
            {
                const TimestampInfo_t found = *record;
                m_Timestamps.erase(record);
                return found;
            }
        }
    }
    s_Fallback = m_Timestamps.front();
    m_Timestamps.pop_front();
    return s_Fallback;
}

unsigned AudioFragmentOutput::GetTranslateAdtsAudioSampleRate(unsigned int rate)
{
    return Vzm::AudioEncodeChain::AdtsSampleRateIndex(rate);
}

QW::CSlice<unsigned char> AudioFragmentOutput::BuildAdtsHeader(const Vzm::AudioAccessUnit& unit)
{
    // Profile field 0, two channels: the FPGA's peers take these frames as they are.
    QW::CSlice<unsigned char> header(ADTS_HEADER_SIZE);
    Vzm::AudioEncodeChain::WriteAdtsHeader(header.Data(), 0, unit.GetCodecInfo().sampleRate, 2, unit.GetSize());
    return header;
}

QW::CSlice<unsigned char> AudioFragmentOutput::ConstructAudioPacket(const Vzm::AudioAccessUnit& unit)
{
    const uint32_t codec = unit.GetCodecInfo().codec;
    switch (codec)
    {
    case 4:
    {
        QW::CSlice<unsigned char> packet(unit.GetSize() + ADTS_HEADER_SIZE);
        const QW::CSlice<unsigned char> header = BuildAdtsHeader(unit);
        std::memcpy(packet.Data(), header.Data(), ADTS_HEADER_SIZE);
        if (unit.GetSize() != 0)
        {
            std::memcpy(packet.Data() + ADTS_HEADER_SIZE, unit.GetData(), unit.GetSize());
        }
        return packet;
    }
    case 1:
    case 2:
    case 3:
        return unit.GetPayload();
    default:
        if (codec == 0 || (codec >= 5 && codec <= 12))
        {
            m_Log.warn("%s(): The codec(%u) is unsupported", "ConstructAudioPacket", codec);
        }
        return QW::CSlice<unsigned char>();
    }
}

void AudioFragmentOutput::WriteBlock(const uint8_t* block, size_t length)
{
    CompressedAudioRing::WriteBlock(m_Registers, m_Mapping.GetPointer(), block, length);
}

void AudioFragmentOutput::ReceiveAccessUnit(const Vzm::AudioAccessUnit& unit)
{
    namespace Ring = CompressedAudioRing;
    if (!m_Running)
    {
        return;
    }
    // A unit without a time stamp has no key to match; it takes the oldest record.
    const TimestampInfo_t stamp = TakeTimestampInfo(
        unit.GetPts().IsValid() ? std::optional<uint64_t>(unit.GetPts().GetValue() + 90000) : std::nullopt);
    const QW::CSlice<unsigned char> payload = ConstructAudioPacket(unit);
    const size_t length = payload.Length();

    if (!m_Mapping.IsValid())
    {
        if (!m_NoRingLogged)
        {
            m_Log.error("%s(): the compressed-audio ring is not mapped, nothing is written", "ReceiveAccessUnit");
            m_NoRingLogged = true;
        }
        return;
    }
    uint8_t block[Ring::BLOCK_SIZE] = {};
    Ring::PutBigEndian32(block + Ring::TX_TIMESTAMPS, stamp.first);
    Ring::PutBigEndian32(block + Ring::TX_TIMESTAMPS + 4, stamp.second);
    Ring::PutBigEndian32(block + Ring::TX_TIMESTAMPS + 8, stamp.third);
    const size_t blocks = Ring::BlockCount(length);
    for (size_t index = 0; index < blocks; ++index)
    {
        Ring::SlicePosition_e position = Ring::SLICE_WHOLE;
        if (blocks > 1)
        {
            position = index == 0 ? Ring::SLICE_FIRST : index + 1 == blocks ? Ring::SLICE_LAST : Ring::SLICE_MIDDLE;
        }
        const size_t from = index * Ring::PAYLOAD_MAX;
        const size_t part = std::min<size_t>(Ring::PAYLOAD_MAX, length - from);
        block[0] = Ring::TransmitFlags(position);
        block[Ring::TX_SLICE_INDEX] = uint8_t(index);
        block[Ring::TX_COUNTER] = ++s_BlockCounter;
        if (part != 0)
        {
            std::memcpy(block + Ring::HEADER_SIZE, payload.Data() + from, part);
        }
        WriteBlock(block, Ring::HEADER_SIZE + part);
    }
    WriteAudioFile(unit.GetCodecInfo().codec, payload);
}

void AudioFragmentOutput::WriteAudioFile(Vzm::AudioCodecInfo_t::Codec_e codec, const QW::CSlice<unsigned char>& data)
{
    if (data.Length() == 0)
    {
        return;
    }
    const char* extension = ".aac";
    if (codec == 0 || codec == 8 || codec == 10)
    {
        extension = ".ac3";
    }
    else if (codec == 5)
    {
        extension = ".mp2";
    }
    m_Dump.Write(std::string(DUMP_MARKER) + extension, data.Data(), data.Length());
}
