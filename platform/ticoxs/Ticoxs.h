#pragma once

// The JPEG XS codec cores of the FPGA: each core is named by its register base in the FPGA window
// and driven by the six ipx_ calls below (configuration records, the codestream header, start and
// stop). No call reports a result.
//
// This machine has no JPEG XS core of its own, so this library keeps what each core was told (the
// last configuration and header, every call in order) for tests and the simulated board, and
// marks the core's state in its first register through the register writer the process installs.
// Programming the real cores is not done here.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum ipx_color_mode_e : uint32_t
{
    IPX_COLOR_MODE_RGB = 0,  // 1 to 7 are read as 4:4:4
    IPX_COLOR_MODE_YUV444 = 8,
    IPX_COLOR_MODE_YUV422 = 9,
    IPX_COLOR_MODE_YUV420 = 10,
};

enum ipx_cs_profile_e : uint32_t
{
    IPX_CS_PROFILE_FIP = 60,
    IPX_CS_PROFILE_HIGH = 75,
};

// The encoder core's settings, in the order the core takes them.
struct ipx_enc_cfg_t
{
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t reserved = 0;
    ipx_color_mode_e colorMode = IPX_COLOR_MODE_RGB;
    uint8_t depth = 0;  // bits per component
    ipx_cs_profile_e csProfile = IPX_CS_PROFILE_FIP;
    uint32_t budget = 0;      // bytes per picture
    uint32_t weightType = 0;  // 0 visual, 1 PSNR
    uint16_t profile = 0;     // Ppih
    uint16_t level = 0;       // Plev: level in the high byte, sublevel in the low byte
    uint32_t reservedWord = 0;

    bool operator==(const ipx_enc_cfg_t&) const = default;
};

// The decoder core's settings; the last three are the core's own and passed through unchanged.
struct ipx_dec_cfg_t
{
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t linePeriod = 0;  // 200 MHz clock cycles per picture line
    uint8_t option1 = 0;
    uint16_t option2 = 0;
    uint8_t option3 = 0;

    bool operator==(const ipx_dec_cfg_t&) const = default;
};

void ipx_enc_send_cfg(uint32_t base, const ipx_enc_cfg_t* cfg);
// The codestream header the core puts ahead of every picture: lengthBytes / 4 words. The two
// trailing values are the core's own and are kept as given.
void ipx_enc_load_pre_header(uint32_t base, const uint32_t* words, uint32_t lengthBytes, uint32_t mode,
                             uint32_t slot);
void ipx_enc_start(uint32_t base);
void ipx_dec_stop(uint32_t base);
void ipx_dec_send_cfg(uint32_t base, const ipx_dec_cfg_t* cfg);
void ipx_dec_start(uint32_t base);

namespace Ticoxs
{
// The state mark the library keeps in the first register of a core (base + CORE_STATE_OFFSET).
enum CoreState_e : uint32_t
{
    CORE_STATE_STOPPED = 0,
    CORE_STATE_CONFIGURED = 1,
    CORE_STATE_RUNNING = 2,
};
constexpr uint32_t CORE_STATE_OFFSET = 0x0;

// Everything one core was told since the records were last cleared.
struct CoreRecord_t
{
    std::vector<std::string> calls;  // the ipx_ function names, oldest first
    std::optional<ipx_enc_cfg_t> encoderConfig;
    std::optional<ipx_dec_cfg_t> decoderConfig;
    std::vector<uint32_t> header;  // the words last loaded
    uint32_t headerLength = 0;     // in bytes, as given
    uint32_t headerMode = 0;
    uint32_t headerSlot = 0;
    CoreState_e state = CORE_STATE_STOPPED;
};

// The record of the core at `base`; an empty one for a core never called.
CoreRecord_t GetCoreRecord(uint32_t base);
void ClearCoreRecords();

// Where the state marks go: a write of one 32-bit register at an FPGA window offset. Without a
// writer (the default) no mark is written.
using RegisterWriter_t = std::function<void(uint32_t offset, uint32_t value)>;
void SetRegisterWriter(RegisterWriter_t writer);
}  // namespace Ticoxs
