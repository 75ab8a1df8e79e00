#pragma once

#include "IMemAdapter.h"
#include "Ticoxs.h"

#include "CSlice.h"

#include <cstdint>

namespace log4cpp
{
class Category;
}

// The JPEG XS encoder core of the FPGA: reset, configuration with its codestream header, start,
// and the rates the FPGA measures around it.
class TicoxsEncoder
{
public:
    static constexpr uint32_t CORE_BASE = 0x93000;
    static constexpr uint32_t RESET_1 = 0x91030;
    static constexpr uint32_t RESET_2 = 0x91034;
    static constexpr uint32_t RESET_3 = 0x91038;
    static constexpr uint32_t INPUT_RATE = 0x91050;   // units of 144
    static constexpr uint32_t OUTPUT_RATE = 0x91054;  // units of 64
    // The core holds fewer header words than this.
    static constexpr size_t MAX_HEADER_WORDS = 64;

    struct Config_t
    {
        uint32_t width = 0;
        uint32_t height = 0;
        ipx_color_mode_e colorMode = IPX_COLOR_MODE_RGB;
        uint32_t weightType = 0;
        ipx_cs_profile_e csProfile = IPX_CS_PROFILE_FIP;
        uint16_t colorDepth = 0;      // bits per component
        uint32_t budget = 0;          // bytes per picture
        uint16_t profile = 0;         // Ppih
        uint16_t level = 0;           // Plev
        QW::CSlice<unsigned> header;  // codestream header words, put ahead of every picture
    };

    struct Status_t
    {
        uint32_t inputRate = 0;
        uint32_t outputRate = 0;
    };

    // On the process-wide FPGA window.
    TicoxsEncoder();
    TicoxsEncoder(const TicoxsEncoder&) = delete;
    TicoxsEncoder& operator=(const TicoxsEncoder&) = delete;

    // Holds the core in reset for 300 ms of the process clock and lets it go.
    void Reset();
    // Sends the settings, loads the header and starts the core. False, with nothing sent, only
    // for a header longer than the core holds.
    bool Configure(const Config_t& config);
    void GetStatus(Status_t& status) const;

private:
    void PrintConfig(const Config_t& config) const;

    IMemAdapter& m_Mem;
    log4cpp::Category& m_Log;
};
