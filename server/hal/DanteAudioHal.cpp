/*
 * Moves audio samples through a directly mapped memory area and sets up the audio block through
 * registers. Both sample methods get their pointer from Samples, which checks the range once
 * before the copy loop. The register methods go through m_Mem and work even when the mapping
 * failed. Metadata and master clock values are written first and then strobed.
 */
#include "DanteAudioHal.h"

#include "IpmxCommon.h"
#include "RegisterSequence.h"

DanteAudioHal::DanteAudioHal(IMemAdapter& mem)
    : m_Mem(mem), m_Log(log4cpp::Category::getInstance("korvalen.DanteAudioHal"))
{
    // The arguments every "/dev/mem" mapping of the system uses: read-write, synchronous.
    if (m_File.Open("/dev/mem", 1, 1, true))
        m_Mapping.MapFile(m_File, SAMPLE_AREA_SIZE, SAMPLE_AREA_PHYSICAL);
    m_Area = m_Mapping.GetPointer();
    if (m_Area == nullptr)
    {
        m_Log.error("%s(): cannot map 0x%x bytes at physical 0x%08llx", "DanteAudioHal", SAMPLE_AREA_SIZE,
                    static_cast<unsigned long long>(SAMPLE_AREA_PHYSICAL));
    }
}

DanteAudioHal::~DanteAudioHal()
{
    // The mapping is released before the file it was made from is closed.
    m_Mapping.Unmap();
    m_File.Close();
}

volatile int32_t* DanteAudioHal::Samples(uint32_t byteOffset, size_t count, const char* function)
{
    // Silent here, because the constructor has already logged the failed mapping.
    if (m_Area == nullptr)
        return nullptr;
    // Summed wide, so a huge count cannot wrap round into the area.
    const uint64_t end = uint64_t(byteOffset) + uint64_t(count) * sizeof(int32_t);
    // One sample at 0x3fffc ends exactly at 0x40000 and is accepted; two are refused.
    if ((byteOffset & 3U) == 0 && end <= SAMPLE_AREA_SIZE)
        return reinterpret_cast<volatile int32_t*>(m_Area + byteOffset);
    // The atomic exchange lets one thread log the first refusal; reads and writes share the flag,
    // so later ones stay quiet.
    if (!m_RefusalLogged.exchange(true))
    {
        m_Log.error("%s(): %zu samples at offset 0x%x refused (area of 0x%x bytes, 4-aligned offsets only)",
                    function, count, byteOffset, SAMPLE_AREA_SIZE);
    }
    return nullptr;
}

void DanteAudioHal::WriteAudioInputData(uint32_t byteOffset, const QW::CSlice<int32_t>& samples)
{
    volatile int32_t* area = Samples(byteOffset, samples.Length(), "WriteAudioInputData");
    if (area == nullptr)
        return;
    for (size_t i = 0; i < samples.Length(); ++i)
        area[i] = samples[i];
}

void DanteAudioHal::ReadAudioData(uint32_t byteOffset, QW::CSlice<int32_t>& samples)
{
    // On a refusal the caller's slice keeps its previous contents.
    volatile int32_t* area = Samples(byteOffset, samples.Length(), "ReadAudioData");
    if (area == nullptr)
        return;
    for (size_t i = 0; i < samples.Length(); ++i)
        samples[i] = area[i];
}

void DanteAudioHal::WriteAudioInputMetadata(uint32_t word1, uint32_t high, uint32_t low)
{
    m_Mem.Write(REG_METADATA_WORD1, word1);
    // `high` 2 and `low` 0x12345 give 0x00022345.
    m_Mem.Write(REG_METADATA_WORD2, (high << 16) | (low & 0xffffU));
    // The strobe register is cleared only after both words are written, then strobed.
    m_Mem.Write(REG_METADATA_STROBE, 0);
    RegisterSequence::Strobe(m_Mem, REG_METADATA_STROBE);
}

void DanteAudioHal::SetAudioInputReferenceTimestamp(uint32_t timestamp)
{
    m_Mem.Write(REG_REFERENCE_TIMESTAMP, timestamp);
}

void DanteAudioHal::SetAudioInputMclk(uint32_t value)
{
    // A rate of 48000 gives 48000 * 512 = 24576000, set against the fixed reference written next.
    m_Mem.Write(REG_MCLK_NUMERATOR, value << MCLK_SHIFT);
    m_Mem.Write(REG_MCLK_REFERENCE, MCLK_REFERENCE);
    m_Mem.Write(REG_MCLK_STROBE, 0);
    RegisterSequence::Strobe(m_Mem, REG_MCLK_STROBE);
}

void DanteAudioHal::SetAudioSource(InputAudioSource_e source, AudioCodecType_e codec)
{
    m_Mem.Write(REG_SOURCE, IpmxCommon::GetTranslateAudioSourceValue(source, codec));
}

uint32_t DanteAudioHal::GetEpochNsTimestamp()
{
    return m_Mem.Read(REG_EPOCH_TIMESTAMP);
}

void DanteAudioHal::SetOutputVolume(uint8_t volume)
{
    m_Mem.Write(REG_OUTPUT_VOLUME, volume);
}
