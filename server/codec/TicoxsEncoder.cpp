#include "TicoxsEncoder.h"

#include "FpgaMemAdapter.h"
#include "TicoxsCommon.h"

#include <log4cpp/Category.hh>

#include <type_traits>

static_assert(std::is_same_v<unsigned, uint32_t>, "header words are handed to the core as 32-bit words");

namespace
{
// The core's own header load options.
constexpr uint32_t kHeaderMode = 1;
constexpr uint32_t kHeaderSlot = 26;
}  // namespace

TicoxsEncoder::TicoxsEncoder()
    : m_Mem(*FpgaMemAdapter::Instance()), m_Log(log4cpp::Category::getInstance("kvz.ticoxsencoder"))
{
    TicoxsCommon::ConnectLibrary(m_Mem);
}

void TicoxsEncoder::Reset()
{
    TicoxsCommon::PulseResets(m_Mem, {{RESET_1, 0}, {RESET_2, 100}, {RESET_3, 200}});
}

bool TicoxsEncoder::Configure(const Config_t& config)
{
    PrintConfig(config);
    const size_t words = config.header.Length();
    if (words >= MAX_HEADER_WORDS)
    {
        // A length taken modulo the core's capacity would load a cut header ahead of every picture.
        m_Log.error("%s() codestream header of %zu words is longer than the core holds", __func__, words);
        return false;
    }

    ipx_enc_cfg_t record;
    record.width = static_cast<uint16_t>(config.width);
    record.height = static_cast<uint16_t>(config.height);
    record.colorMode = config.colorMode;
    record.depth = static_cast<uint8_t>(config.colorDepth);
    record.csProfile = config.csProfile;
    record.budget = config.budget;
    record.weightType = config.weightType;
    record.profile = config.profile;
    record.level = config.level;
    ipx_enc_send_cfg(CORE_BASE, &record);
    ipx_enc_load_pre_header(CORE_BASE, config.header.Data(), static_cast<uint32_t>(4 * words), kHeaderMode,
                            kHeaderSlot);
    ipx_enc_start(CORE_BASE);
    return true;
}

void TicoxsEncoder::GetStatus(Status_t& status) const
{
    status.inputRate = m_Mem.Read(INPUT_RATE) * 144;
    status.outputRate = m_Mem.Read(OUTPUT_RATE) * 64;
}

void TicoxsEncoder::PrintConfig(const Config_t& config) const
{
    m_Log.debug("%s() image width: %u", __func__, config.width);
    m_Log.debug("%s() image height: %u", __func__, config.height);
    switch (config.colorMode)
    {
        case IPX_COLOR_MODE_RGB:
            m_Log.debug("%s() The color mode: RGB", __func__);
            break;
        case IPX_COLOR_MODE_YUV444:
            m_Log.debug("%s() The color mode: YUV444", __func__);
            break;
        case IPX_COLOR_MODE_YUV422:
            m_Log.debug("%s() The color mode: YUV422", __func__);
            break;
        case IPX_COLOR_MODE_YUV420:
            m_Log.debug("%s() The color mode: YUV420", __func__);
            break;
    }
    m_Log.debug("%s() The color depth: %u", __func__, unsigned(config.colorDepth));
    m_Log.debug("%s() The budget size: %u", __func__, config.budget);
    if (config.weightType == TicoxsCommon::WEIGHT_TYPE_VISUAL)
    {
        m_Log.debug("%s() The weight type: VISUAL", __func__);
    }
    else if (config.weightType == TicoxsCommon::WEIGHT_TYPE_PSNR)
    {
        m_Log.debug("%s() The weight type: PSNR", __func__);
    }
    if (config.csProfile == IPX_CS_PROFILE_FIP)
    {
        m_Log.debug("%s() The cs profile: FIP", __func__);
    }
    else if (config.csProfile == IPX_CS_PROFILE_HIGH)
    {
        m_Log.debug("%s() The cs profile: JPEG XS HIGH", __func__);
    }
    m_Log.debug("%s() The profile: 0x%x", __func__, unsigned(config.profile));
    m_Log.debug("%s() The level: 0x%x", __func__, unsigned(config.level));
}
