#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

struct I2cHandle;

// What the flash drivers of the LT8668SX and LT86121EX bridge chips share: register primitives on
// the I2C bus layer's handle, the register-script runner, the page sequences of the chips' flash
// controller and the erase, program, read-back and verify procedure. Each chip's driver layer
// (lt8668sx_driver, lt86121ex_driver) is one CLtFlashDriver with the chip's bus, address, scripts
// and messages; its C functions call through it. Messages go to standard output.

extern "C" {
// A bit-serial CRC of width 1 to 32 bits, most significant bit first; 0 for another width. The
// initial value lets a caller continue a CRC over several calls (without reflection and final XOR).
uint32_t crc_calculate(uint32_t width, uint32_t polynomial, uint32_t initial, uint32_t finalXor, bool reflectIn,
                       bool reflectOut, const uint8_t* data, uint32_t length);
}

// One entry of a register script: {bus write address, register, value, operation}. A script ends
// with an entry whose address is 0. Operation 0x00 writes the value into the register, 0xD0 waits
// value x 10 ms, any other is skipped.
struct LtScriptEntry_t
{
    uint8_t address;
    uint8_t reg;
    uint8_t value;
    uint8_t operation;
};
constexpr uint8_t LT_SCRIPT_WRITE = 0x00;
constexpr uint8_t LT_SCRIPT_WAIT = 0xD0;

// One region of a chip's flash.
struct LtFlashRegion_t
{
    const uint8_t* start;  // the 24-bit start address, 3 bytes big-endian
    uint32_t size;         // what the erase script clears, and the most a read covers
    uint32_t imageLimit;   // the largest image the region takes
    const LtScriptEntry_t* eraseTable;
    bool firmware;  // programmed with the CRC byte at 0x00FFFF
};

// One chip as its flash driver reaches it.
struct LtFlashChip_t
{
    const char* busPath;  // "/dev/i2c-1"
    uint8_t address;      // 7-bit
    const LtScriptEntry_t* configureParaTable;
    const LtScriptEntry_t* wrenTable;
    const LtScriptEntry_t* i2cData2FifoTable;
    const LtScriptEntry_t* wrdiTable;
    const LtScriptEntry_t* flash2FifoTable1;
    const LtScriptEntry_t* flash2FifoTable2;
    // The firmware version check: the two registers of page 0xE0 (major, minor), the function name
    // and line its message carries, and the two answers.
    uint8_t versionRegs[2];
    const char* versionFunction;
    int versionLine;
    const char* latestFormat;  // major, minor
    const char* updateFormat;  // major, minor
    // The verify mismatch: index, byte read back, image byte.
    const char* checkFailedFormat;
    // Printed after "fw write ok" with the image's byte count; null for none.
    const char* writtenFormat;
};

class CLtFlashDriver
{
public:
    static constexpr uint32_t PAGE_SIZE = 32;
    static constexpr uint32_t READBACK_SIZE = 0x10000;
    static constexpr uint32_t FIRMWARE_CRC_ADDRESS = 0x00FFFF;
    // The firmware CRC covers the image followed by 0xFF up to this many bytes.
    static constexpr uint32_t FIRMWARE_CRC_SPAN = 65535;
    static constexpr int I2C_SLAVE_FORCE_REQUEST = 0x706;

    explicit CLtFlashDriver(const LtFlashChip_t& chip);
    CLtFlashDriver(const CLtFlashDriver&) = delete;
    CLtFlashDriver& operator=(const CLtFlashDriver&) = delete;

    // The chip's lock: the HAL and the driver hold it around each register sequence, so no other
    // sequence on the chip runs between a page write and the sequence's last access. Recursive:
    // a sequence is made of primitives that take it too.
    std::recursive_mutex& Lock() { return m_Lock; }

    // The primitives: 0 on success; a failure prints its message and gives 255 (single read) or -1.
    // Blocks carry 1 to 32 bytes.
    uint8_t ReadReg(uint8_t reg, uint8_t* out);
    int WriteReg(uint8_t reg, uint8_t value);
    int ReadRegBlock(uint8_t reg, uint32_t count, void* buf);
    int WriteRegBlock(uint8_t reg, uint32_t count, const void* buf);
    // Runs a register script; the results of its accesses are not looked at.
    void RunTable(const LtScriptEntry_t* table);

    // Selects page 0xE0, waits 500 ms, reads the firmware version and prints it; true when it
    // equals `version` (major, minor), which prints the "latest already" line; false prints the
    // "try to update" line.
    bool RunsVersion(const uint8_t* version);
    // Loads an image file (board path) for the next FlashProgram: 0, or 1 when it cannot be read,
    // is empty, or is larger than `limit` (refused before anything is erased).
    int LoadImage(const char* path, uint32_t limit);
    // Erases the region, programs the loaded image (and, for the firmware, its CRC byte), reads it
    // back and compares: 0 when it matches, 1 otherwise. The image is released on every path.
    int FlashProgram(const LtFlashRegion_t& region);
    // Reads `count` bytes of the region (at most the region's size) into the read-back buffer.
    void FlashRead(uint32_t count, const LtFlashRegion_t& region);
    const uint8_t* Readback() const { return m_Readback.data(); }
    // The image LoadImage loaded, for a chip whose own flash procedure programs it; released with
    // ReleaseImage.
    const std::vector<uint8_t>& Image() const { return m_Fw; }
    void ReleaseImage();
    // The CRC last programmed.
    uint8_t FirmwareCrc() const { return m_FwCrc; }

private:
    I2cHandle* Handle(bool reading);
    void WriteAddress(uint32_t address);
    void ProgramPage(uint32_t address, const uint8_t* data);
    void ProgramByte(uint32_t address, uint8_t value);
    void ReadPage(uint32_t address, uint8_t* out);

    const LtFlashChip_t& m_Chip;
    std::recursive_mutex m_Lock;
    // The image of the flash operation under way (loaded, used and released within one call),
    // the last CRC programmed, and the read-back buffer.
    std::vector<uint8_t> m_Fw;
    uint8_t m_FwCrc = 0;
    std::vector<uint8_t> m_Readback;
};

// The 24-bit address of a region, from its 3-byte big-endian form.
inline uint32_t LtRegionStart(const LtFlashRegion_t& region)
{
    return (uint32_t(region.start[0]) << 16) | (uint32_t(region.start[1]) << 8) | region.start[2];
}
