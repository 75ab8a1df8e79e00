#pragma once

#include <cstdint>
#include <mutex>

#include "LtFlashDriver.h"

// The flash driver of the LT8668SX HDMI receiver bridge ("/dev/i2c-1", address 0x43): register
// primitives on the bus layer's handle, its register scripts, and the operations of its driver
// address table, which the receiver's HAL reaches only through the table. The bus must have been
// opened by its I2cCommunicator before any of them runs. Messages go to standard output.

// The flash regions, by the number the update operations take.
enum _rtems_update_type : int
{
    RTEMS_UPDATE_FW = 0,
    RTEMS_UPDATE_HDCP_KEY = 1,
    RTEMS_UPDATE_EDID = 2,
    RTEMS_UPDATE_OSD_COLOR = 3,
    RTEMS_UPDATE_OSD_CMD = 4,
    RTEMS_UPDATE_OSD_FONT = 5,
};

extern "C" {
// The nine slots of the driver address table.
struct lt8668sx_driver_address_table_t
{
    int (*reserved0)(void);
    int (*reserved1)(void);
    int (*reserved2)(void);
    // Reads the whole firmware region into "/tmp/lt8668_fw_readback.bin": 0, or 1 on a file error.
    int (*dump_firmware)(void);
    int (*reserved4)(void);
    // Programs an image file (board path) into a region unless the chip already runs `version`
    // (major, minor): 0 programmed and verified, 1 failure, 2 the chip already runs this version.
    int (*update_firmware)(int region, const char* path, const uint8_t* version);
    // Programs an OSD image file into region 3, 4 or 5: 0 or 1.
    int (*update_osd)(int region, const char* path);
    // Programs an EDID file into region 2: 0 or 1.
    int (*update_edid)(const char* path);
    // Reads 256 bytes of region 2 and copies `count` of them (at most 256; the rest of the
    // buffer is cleared) into the buffer.
    void (*read_edid)(uint8_t* buffer, uint32_t count);
};

uint8_t lt8668sx_read_reg(uint8_t reg, uint8_t* out);
int lt8668sx_write_reg(uint8_t reg, uint8_t value);
int lt8668sx_read_reg_block(uint8_t reg, uint32_t count, void* buf);
int lt8668sx_write_reg_block(uint8_t reg, uint32_t count, void* buf);
void lt8668sx_run_table(const LtScriptEntry_t* table);
const lt8668sx_driver_address_table_t* lt8668sx_get_driver_address_table(void);

// The operations behind the slots.
int lt8668sx_dump_firmware(void);
int lt8668sx_update_firmware(int region, const char* path, const uint8_t* version);
int lt8668sx_update_osd(int region, const char* path);
int lt8668sx_update_edid(const char* path);
void lt8668sx_read_edid(uint8_t* buffer, uint32_t count);
int lt8668sx_load_image(const char* path);
int lt8668sx_flash_program(int region);
void lt8668sx_flash_read(uint32_t count, int region);

// The scripts.
extern const LtScriptEntry_t lt8668sx_ConfigureParaTable[];
extern const LtScriptEntry_t lt8668sx_WrenTable[];
extern const LtScriptEntry_t lt8668sx_I2cData2FifoTable[];
extern const LtScriptEntry_t lt8668sx_WrdiTable[];
extern const LtScriptEntry_t lt8668sx_Flash2FifoTable_1[];
extern const LtScriptEntry_t lt8668sx_Flash2FifoTable_2[];
extern const LtScriptEntry_t lt8668sx_Fw_BlockEraseTable[];
extern const LtScriptEntry_t lt8668sx_HdcpKey_SectorEraseTable[];
extern const LtScriptEntry_t lt8668sx_Edid_SectorEraseTable[];
extern const LtScriptEntry_t lt8668sx_OsdColor_SectorEraseTable[];
extern const LtScriptEntry_t lt8668sx_OsdCmd_SectorEraseTable[];
extern const LtScriptEntry_t lt8668sx_OsdFont_BlockEraseTable[];

// The region start addresses, 3 bytes big-endian.
extern const uint8_t fw_key_addr[3];
extern const uint8_t hdcp_key_addr[3];
extern const uint8_t edid_key_addr[3];
extern const uint8_t osd_color_key_addr[3];
extern const uint8_t osd_cmd_key_addr[3];
extern const uint8_t osd_font_key_addr[3];
}

// The chip's lock (CLtFlashDriver::Lock): Lt8668sxControlHal holds it around its register
// sequences, the driver around its own.
std::recursive_mutex& lt8668sx_chip_lock();
// The firmware CRC last programmed.
uint8_t lt8668sx_fw_crc();
