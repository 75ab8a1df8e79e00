#pragma once

#include <cstdint>
#include <mutex>

#include "LtFlashDriver.h"

// The flash driver of the LT86121EX HDMI output stage ("/dev/i2c-0", address 0x4D): register
// primitives on the bus layer's handle, its register scripts and its driver address table. The bus
// must have been opened by its I2cCommunicator before any of them runs. Messages go to standard
// output.

extern "C" {
// The six slots of the driver address table.
struct lt86121ex_driver_address_table_t
{
    int (*reserved0)(void);
    int (*reserved1)(void);
    int (*reserved2)(void);
    int (*reserved3)(void);
    int (*reserved4)(void);
    // Programs a firmware image file (board path, at most 65535 bytes) unless the chip already
    // runs `version` (major, minor): 0 programmed and verified, 1 failure, 2 already this version.
    int (*update_firmware)(const char* path, const uint8_t* version);
};

uint8_t lt86121ex_read_reg(uint8_t reg, uint8_t* out);
int lt86121ex_write_reg(uint8_t reg, uint8_t value);
int lt86121ex_read_reg_block(uint8_t reg, uint32_t count, void* buf);
int lt86121ex_write_reg_block(uint8_t reg, uint32_t count, void* buf);
void lt86121ex_run_table(const LtScriptEntry_t* table);
const lt86121ex_driver_address_table_t* lt86121ex_get_driver_address_table(void);

int lt86121ex_update_firmware(const char* path, const uint8_t* version);

extern const LtScriptEntry_t lt86121ex_ConfigureParaTable[];
extern const LtScriptEntry_t lt86121ex_WrenTable[];
extern const LtScriptEntry_t lt86121ex_I2cData2FifoTable[];
extern const LtScriptEntry_t lt86121ex_WrdiTable[];
extern const LtScriptEntry_t lt86121ex_Flash2FifoTable_1[];
extern const LtScriptEntry_t lt86121ex_Flash2FifoTable_2[];
extern const LtScriptEntry_t lt86121ex_BlockEraseTable[];
}

// The chip's lock (CLtFlashDriver::Lock), for its HAL's register sequences and the driver's own.
std::recursive_mutex& lt86121ex_chip_lock();
// The firmware CRC last programmed.
uint8_t lt86121ex_fw_crc();
