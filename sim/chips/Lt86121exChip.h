#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "LtFlashChip.h"

// The LT86121EX HDMI output stage: its chip id 0x19 0x01 0xE2 on page 0xE1, its firmware version
// in 0x83 (major) and 0x84 (minor) of page 0xE0, the audio InfoFrame registers 0xB1..0xBE of page
// 0xEB, the flash controller of CLtFlashChip over a 64 KiB flash in a file of its own
// ("<state>/i2c-0-0x4d.flash"), and the firmware's command mailbox on page 0xE0:
//
//   0xDE write flag: the chip copies it into 0xAE once it has taken it (1 start, 2 finished)
//   0xB0..0xB3 the header 'W' 'F' command ':', 0xB4..0xD1 the payload
//   0x85..0xA6 the response, set when the host finishes a write: 'A' 'K' command ':' and the 30
//   payload bytes it took
//
// A silent chip (a test's fault) takes no write flag: 0xAE keeps what it held.
class CLt86121exChip : public CLtFlashChip
{
public:
    static constexpr uint32_t FLASH_SIZE = 64 * 1024;
    static constexpr uint8_t WRITE_FLAG_REG = 0xDE;
    static constexpr uint8_t WRITE_FLAG_ECHO_REG = 0xAE;
    static constexpr uint8_t MAILBOX_REG = 0xB0;
    static constexpr size_t MAILBOX_SIZE = 34;
    static constexpr uint8_t RESPONSE_REG = 0x85;
    static constexpr uint8_t AUDIO_INFOFRAME_PAGE = 0xEB;

    // A command the firmware took: its code and the 30 payload bytes.
    struct Command_t
    {
        uint8_t code;
        std::vector<uint8_t> payload;
        bool operator==(const Command_t&) const = default;
    };

    // `flashFile` is a host path; empty keeps the flash in memory.
    CLt86121exChip(const std::string& flashFile, uint8_t firmwareMajor, uint8_t firmwareMinor);

    bool WriteRegister(uint8_t reg, uint8_t value) override;

    // Every command taken so far, in order; a write whose header is not 'W' 'F' x ':' is not one.
    const std::vector<Command_t>& Commands() const { return m_Commands; }
    void SetSilent(bool silent) { m_Silent = silent; }
    // The 14 bytes of the audio InfoFrame registers.
    std::array<uint8_t, 14> AudioInfoFrame() const;

private:
    void TakeCommand();

    bool m_Silent = false;
    std::vector<Command_t> m_Commands;
};
