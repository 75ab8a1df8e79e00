#pragma once

#include "IMemAdapter.h"

#include <cstdint>

namespace log4cpp
{
class Category;
}

// The JPEG XS decoder core of the FPGA: reset, configuration and start, and the stream and error
// status the FPGA reports around it.
class TicoxsDecoder
{
public:
    static constexpr uint32_t CORE_BASE = 0x95000;
    static constexpr uint32_t RESET_1 = 0x91880;
    static constexpr uint32_t RESET_2 = 0x91884;
    static constexpr uint32_t PICTURE_WORD_1 = 0x96000;
    static constexpr uint32_t PICTURE_WORD_2 = 0x96004;
    static constexpr uint32_t CHROMA_CODE = 0x9600c;
    static constexpr uint32_t DEPTH = 0x91830;  // bits 4 to 7
    static constexpr uint32_t FRAME_RATE = 0x91834;
    static constexpr uint32_t PROFILE = 0x91838;
    static constexpr uint32_t ERROR_WORD = 0x91890;
    static constexpr uint32_t ERROR_COUNTER = 0x91894;
    static constexpr uint32_t LOCKED = 0x91898;
    static constexpr uint32_t INPUT_RATE = 0x918a4;  // units of 64
    static constexpr uint32_t PIXEL_RATE = 0x918a8;  // units of 4
    // Clock of the line period the core is given.
    static constexpr uint32_t CORE_CLOCK_HZ = 200000000;

    struct Config_t
    {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t frameRate = 0;  // whole frames per second
        // The core's own settings, handed on unchanged.
        uint8_t option1 = 0;
        uint16_t option2 = 0;
        uint8_t option3 = 0;
    };

    struct Status_t
    {
        uint32_t width = 0;       // first picture word
        uint32_t height = 0;      // second picture word
        uint16_t colorDepth = 0;  // bits per component
        uint16_t chromaCode = 0;
        uint16_t profileFlag = 0;  // 1: no profile, or the 4:4:4 FIP profile
        uint32_t frameRate = 0;    // the frame-rate word of the core
        uint32_t inputRate = 0;
        uint32_t pixelRate = 0;
        uint32_t errorWord = 0;
        uint32_t errorCounter = 0;
        bool locked = false;

        bool operator==(const Status_t&) const = default;
    };

    // On the process-wide FPGA window.
    TicoxsDecoder();
    TicoxsDecoder(const TicoxsDecoder&) = delete;
    TicoxsDecoder& operator=(const TicoxsDecoder&) = delete;

    // Holds the core in reset for 300 ms of the process clock and lets it go.
    void Reset();
    // Stops the core, sends the settings and starts it again. Always true.
    bool Configure(const Config_t& config);
    // Returns whether the core is locked to a stream.
    bool GetStatus(Status_t& status) const;

    // 200 MHz cycles per picture line, kept to 16 bits; 0 without a height or a rate.
    static uint16_t GetLinePeriod(uint32_t height, uint32_t frameRate);

private:
    IMemAdapter& m_Mem;
    log4cpp::Category& m_Log;
};
