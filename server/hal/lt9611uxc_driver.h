#pragma once

#include <cstdint>
#include <mutex>

// The firmware driver of the LT9611UXC transmitter ("/dev/i2c-0", address 0x2B): register
// primitives on the bus layer's handle and the chip's flash procedure, which no component but the
// transmitter's firmware update runs. Registers are on the home page 0x80 unless a step selects
// another. The bus must have been opened by its I2cCommunicator before any of them runs. Messages
// go to standard output.

extern "C" {
// 0 on success; a failure prints its message and gives 255 (read) or -1 (write).
uint8_t lt9611uxc_read_reg(uint8_t reg, uint8_t* out);
int lt9611uxc_write_reg(uint8_t reg, uint8_t value);

// The firmware version registers 0x20 (low) and 0x21 (high) of page 0xB0 into version[0] and
// version[1]; version[2] = 0.
void LT9611UX_Version(uint8_t version[3]);
void LT9611UX_ChipID(void);
void LT9611UX_Config(void);
void LT9611UX_BlockErase(void);
void LT9611UX_WriteEnable(void);
// Programs an image of at most 768 pages of 32 bytes from flash address 0.
void LT9611UX_WriteData(const uint8_t* image, uint16_t size);
// Reads `size` bytes back and compares them with the image that LT9611UX_Firmware_Upgrade loaded.
bool LT9611UX_IsUpgradeSuccess(uint16_t size);
void LT9611UX_ReadData(void);
// Programs the image file (board path) unless the chip runs `version` (major, minor, patch): 0
// programmed and verified, 1 failure, 2 already this version. An image that does not fit the
// chip's 24576 bytes is refused before anything is erased.
int LT9611UX_Firmware_Upgrade(const char* path, const uint8_t version[3]);
}

// The chip's lock, for its HAL's register sequences and the driver's own; recursive.
std::recursive_mutex& lt9611uxc_chip_lock();

// The most an image holds: 768 pages of 32 bytes.
constexpr uint32_t LT9611UXC_PAGE_SIZE = 32;
constexpr uint32_t LT9611UXC_MAX_PAGES = 768;
constexpr uint32_t LT9611UXC_MAX_IMAGE = LT9611UXC_PAGE_SIZE * LT9611UXC_MAX_PAGES;
