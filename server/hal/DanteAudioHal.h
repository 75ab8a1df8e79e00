#pragma once

#include "IMemAdapter.h"

#include "CFile.h"
#include "CMappedMem.h"
#include "CSlice.h"
#include "FormatTypes.h"

#include <log4cpp/Category.hh>

#include <atomic>
#include <cstdint>

// The exchange with the Dante audio block: a sample area of its own, mapped from "/dev/mem", that
// the Dante bridge threads write and read without a lock of this class, and the FPGA registers of
// the input metadata, the input master clock, the source and the volume.
class DanteAudioHal
{
public:
    static constexpr uint64_t SAMPLE_AREA_PHYSICAL = 0xb0000000;
    static constexpr uint32_t SAMPLE_AREA_SIZE = 0x40000;

    static constexpr uint32_t REG_METADATA_STROBE = 0x90750;
    static constexpr uint32_t REG_METADATA_WORD1 = 0x90754;
    static constexpr uint32_t REG_METADATA_WORD2 = 0x90758;
    static constexpr uint32_t REG_REFERENCE_TIMESTAMP = 0x9075c;
    static constexpr uint32_t REG_MCLK_NUMERATOR = 0x90770;
    static constexpr uint32_t REG_MCLK_REFERENCE = 0x90774;
    static constexpr uint32_t REG_MCLK_STROBE = 0x90778;
    static constexpr uint32_t REG_SOURCE = 0x907a0;
    static constexpr uint32_t REG_OUTPUT_VOLUME = 0x907a8;
    static constexpr uint32_t REG_EPOCH_TIMESTAMP = 0x90a54;
    static constexpr uint32_t MCLK_REFERENCE = 148500000;
    // The master clock runs at 512 times the sample rate.
    static constexpr uint32_t MCLK_SHIFT = 9;

    // Maps the sample area; a failed mapping is logged and makes every sample access do nothing.
    explicit DanteAudioHal(IMemAdapter& mem);
    ~DanteAudioHal();
    DanteAudioHal(const DanteAudioHal&) = delete;
    DanteAudioHal& operator=(const DanteAudioHal&) = delete;

    // The samples as 32-bit words from area + byteOffset on. Nothing is written or read unless the
    // area is mapped, the offset is a multiple of 4 and every sample lies inside the area.
    void WriteAudioInputData(uint32_t byteOffset, const QW::CSlice<int32_t>& samples);
    void ReadAudioData(uint32_t byteOffset, QW::CSlice<int32_t>& samples);

    // Word 2 carries `high` in its upper and the low 16 bits of `low` in its lower half.
    void WriteAudioInputMetadata(uint32_t word1, uint32_t high, uint32_t low);
    void SetAudioInputReferenceTimestamp(uint32_t timestamp);
    // The input master clock for a sample rate in Hz.
    void SetAudioInputMclk(uint32_t value);
    void SetAudioSource(InputAudioSource_e source, AudioCodecType_e codec);
    uint32_t GetEpochNsTimestamp();
    void SetOutputVolume(uint8_t volume);

    bool IsMapped() const { return m_Area != nullptr; }

private:
    // The area's samples from the offset on, or null (with the first refusal logged).
    volatile int32_t* Samples(uint32_t byteOffset, size_t count, const char* function);

    IMemAdapter& m_Mem;
    QW::CFile m_File;
    QW::CMappedMem m_Mapping;
    uint8_t* m_Area = nullptr;  // null when the mapping failed
    log4cpp::Category& m_Log;
    std::atomic<bool> m_RefusalLogged{false};
};
