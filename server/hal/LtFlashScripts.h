#pragma once

#include "LtFlashDriver.h"

// The register scripts of the bridge chips' flash controller (page 0xE0, registers 0x58..0x5F),
// which the LT8668SX and LT86121EX drivers share but for the bus write address A of their entries
// (the 7-bit address shifted left by one). Each expands to the entries of one script, its end
// entry included.

#define LT_W(A, reg, value) {A, reg, value, LT_SCRIPT_WRITE}
#define LT_WAIT_MS(A, ms) {A, 0x00, (ms) / 10, LT_SCRIPT_WAIT}
#define LT_END {0, 0, 0, 0}

// Before erasing, programming or reading.
#define LT_CONFIGURE_PARA_TABLE(A)                                                                          \
    LT_W(A, 0xFF, 0xE0), LT_W(A, 0xEE, 0x01), LT_W(A, 0x5E, 0xC1), LT_W(A, 0x58, 0x00), LT_W(A, 0x59, 0x50), \
        LT_W(A, 0x5A, 0x10), LT_W(A, 0x5A, 0x00), LT_W(A, 0x58, 0x21), LT_WAIT_MS(A, 500), LT_END
// Write enable, before each programmed page.
#define LT_WREN_TABLE(A)                                                                                    \
    LT_W(A, 0xFF, 0xE1), LT_W(A, 0x03, 0x2E), LT_W(A, 0x03, 0xEE), LT_W(A, 0xFF, 0xE0), LT_W(A, 0x5A, 0x04), \
        LT_W(A, 0x5A, 0x00), LT_END
// The FIFO takes bytes from I2C, before each programmed page.
#define LT_I2C_DATA_2_FIFO_TABLE(A) \
    LT_W(A, 0x5E, 0xDF), LT_W(A, 0x5A, 0x20), LT_W(A, 0x5A, 0x00), LT_W(A, 0x58, 0x21), LT_END
// Write disable, after programming and after reading.
#define LT_WRDI_TABLE(A) LT_W(A, 0x5A, 0x08), LT_W(A, 0x5A, 0x00), LT_END
// The two halves of a page read around its address.
#define LT_FLASH_2_FIFO_TABLE_1(A) LT_W(A, 0x5E, 0x5F), LT_W(A, 0x5A, 0x20), LT_W(A, 0x5A, 0x00), LT_END
#define LT_FLASH_2_FIFO_TABLE_2(A) LT_W(A, 0x5A, 0x10), LT_W(A, 0x5A, 0x00), LT_END

// One erase at the address high.mid.00: command 0x01 erases the 32 KiB block, 0x02 the 4 KiB
// sector; then the erase time. Without the end entry, so that two can follow each other.
#define LT_ERASE(A, high, mid, command, ms)                                                                 \
    LT_W(A, 0xFF, 0xE0), LT_W(A, 0xEE, 0x01), LT_W(A, 0x5A, 0x04), LT_W(A, 0x5A, 0x00), LT_W(A, 0x5B, high), \
        LT_W(A, 0x5C, mid), LT_W(A, 0x5D, 0x00), LT_W(A, 0x5A, command), LT_W(A, 0x5A, 0x00), LT_WAIT_MS(A, ms)
#define LT_BLOCK_ERASE(A, high, mid) LT_ERASE(A, high, mid, 0x01, 600)
#define LT_SECTOR_ERASE(A, high, mid) LT_ERASE(A, high, mid, 0x02, 70)
// The two 32 KiB blocks of the firmware, 0x000000 and 0x008000.
#define LT_FIRMWARE_BLOCK_ERASE_TABLE(A) LT_BLOCK_ERASE(A, 0x00, 0x00), LT_BLOCK_ERASE(A, 0x00, 0x80), LT_END
