#include "TicoxsDecoder.h"

#include "FpgaMemAdapter.h"
#include "Ticoxs.h"
#include "TicoxsCommon.h"

#include <log4cpp/Category.hh>

namespace
{
constexpr uint32_t kProfileNone = 0;
constexpr uint32_t kProfileHigh444Fip = 0x4A50;
}  // namespace

TicoxsDecoder::TicoxsDecoder()
    : m_Mem(*FpgaMemAdapter::Instance()), m_Log(log4cpp::Category::getInstance("ticoxsdecoder"))
{
    TicoxsCommon::ConnectLibrary(m_Mem);
}

void TicoxsDecoder::Reset()
{
    TicoxsCommon::PulseResets(m_Mem, {{RESET_1, 100}, {RESET_2, 200}});
}

bool TicoxsDecoder::Configure(const Config_t& config)
{
    m_Log.debug("%s()", "Configure");
    ipx_dec_stop(CORE_BASE);
    ipx_dec_cfg_t record;
    record.width = static_cast<uint16_t>(config.width);
    record.height = static_cast<uint16_t>(config.height);
    record.linePeriod = GetLinePeriod(config.height, config.frameRate);
    record.option1 = config.option1;
    record.option2 = config.option2;
    record.option3 = config.option3;
    ipx_dec_send_cfg(CORE_BASE, &record);
    ipx_dec_start(CORE_BASE);
    return true;
}

bool TicoxsDecoder::GetStatus(Status_t& status) const
{
    status.width = m_Mem.Read(PICTURE_WORD_1);
    status.height = m_Mem.Read(PICTURE_WORD_2);
    status.chromaCode = static_cast<uint16_t>(m_Mem.Read(CHROMA_CODE));
    status.colorDepth = static_cast<uint16_t>((m_Mem.Read(DEPTH) >> 4) & 0xF);
    const uint32_t profile = m_Mem.Read(PROFILE);
    status.profileFlag = profile == kProfileNone || profile == kProfileHigh444Fip;
    status.frameRate = m_Mem.Read(FRAME_RATE);
    status.inputRate = m_Mem.Read(INPUT_RATE) * 64;
    status.pixelRate = m_Mem.Read(PIXEL_RATE) * 4;
    status.errorWord = m_Mem.Read(ERROR_WORD);
    status.errorCounter = m_Mem.Read(ERROR_COUNTER);
    status.locked = m_Mem.Read(LOCKED) == 1;
    return status.locked;
}

uint16_t TicoxsDecoder::GetLinePeriod(uint32_t height, uint32_t frameRate)
{
    const uint64_t linesPerSecond = static_cast<uint64_t>(height) * frameRate;
    return linesPerSecond == 0 ? 0 : static_cast<uint16_t>(CORE_CLOCK_HZ / linesPerSecond);
}
