#include "lt8668sx_driver.h"

#include <cstdio>
#include <cstring>

#include "LtCommon.h"
#include "LtFlashScripts.h"

namespace
{
constexpr uint8_t kBusWriteAddress = 0x86;
constexpr uint32_t kEdidReadSize = 256;
constexpr const char* kReadbackFile = "/tmp/lt8668_fw_readback.bin";
}  // namespace

extern "C" {
const LtScriptEntry_t lt8668sx_ConfigureParaTable[] = {LT_CONFIGURE_PARA_TABLE(kBusWriteAddress)};
const LtScriptEntry_t lt8668sx_WrenTable[] = {LT_WREN_TABLE(kBusWriteAddress)};
const LtScriptEntry_t lt8668sx_I2cData2FifoTable[] = {LT_I2C_DATA_2_FIFO_TABLE(kBusWriteAddress)};
const LtScriptEntry_t lt8668sx_WrdiTable[] = {LT_WRDI_TABLE(kBusWriteAddress)};
const LtScriptEntry_t lt8668sx_Flash2FifoTable_1[] = {LT_FLASH_2_FIFO_TABLE_1(kBusWriteAddress)};
const LtScriptEntry_t lt8668sx_Flash2FifoTable_2[] = {LT_FLASH_2_FIFO_TABLE_2(kBusWriteAddress)};
const LtScriptEntry_t lt8668sx_Fw_BlockEraseTable[] = {LT_FIRMWARE_BLOCK_ERASE_TABLE(kBusWriteAddress)};
const LtScriptEntry_t lt8668sx_HdcpKey_SectorEraseTable[] = {LT_SECTOR_ERASE(kBusWriteAddress, 0x05, 0x00), LT_END};
const LtScriptEntry_t lt8668sx_Edid_SectorEraseTable[] = {LT_SECTOR_ERASE(kBusWriteAddress, 0x07, 0x00), LT_END};
const LtScriptEntry_t lt8668sx_OsdColor_SectorEraseTable[] = {LT_SECTOR_ERASE(kBusWriteAddress, 0x05, 0x40), LT_END};
const LtScriptEntry_t lt8668sx_OsdCmd_SectorEraseTable[] = {LT_SECTOR_ERASE(kBusWriteAddress, 0x06, 0x00), LT_END};
const LtScriptEntry_t lt8668sx_OsdFont_BlockEraseTable[] = {LT_BLOCK_ERASE(kBusWriteAddress, 0x06, 0x80), LT_END};

const uint8_t fw_key_addr[3] = {0x00, 0x00, 0x00};
const uint8_t hdcp_key_addr[3] = {0x05, 0x00, 0x00};
const uint8_t edid_key_addr[3] = {0x07, 0x00, 0x00};
const uint8_t osd_color_key_addr[3] = {0x05, 0x40, 0x00};
const uint8_t osd_cmd_key_addr[3] = {0x06, 0x00, 0x00};
const uint8_t osd_font_key_addr[3] = {0x06, 0x80, 0x00};
}

namespace
{
const LtFlashChip_t kChip = {
    "/dev/i2c-1",
    0x43,
    lt8668sx_ConfigureParaTable,
    lt8668sx_WrenTable,
    lt8668sx_I2cData2FifoTable,
    lt8668sx_WrdiTable,
    lt8668sx_Flash2FifoTable_1,
    lt8668sx_Flash2FifoTable_2,
    {0x82, 0x83},
    "lt8668sx_version",
    578,
    "LT8668SX firmware current version=%d.%d, it is the latest already!\n",
    "LT8668SX firmware current version=%d.%d, try to update the new firmware!\n",
    "lt8668sx firmware check failed i=%d, fw_datas[i]=%x, lt8668sx_fw[i]=%x!!!\n",
    nullptr,
};

// By _rtems_update_type.
const LtFlashRegion_t kRegions[] = {
    {fw_key_addr, 0x10000, 65535, lt8668sx_Fw_BlockEraseTable, true},
    {hdcp_key_addr, 0x1000, 0x1000, lt8668sx_HdcpKey_SectorEraseTable, false},
    {edid_key_addr, 0x1000, 0x1000, lt8668sx_Edid_SectorEraseTable, false},
    {osd_color_key_addr, 0x1000, 0x1000, lt8668sx_OsdColor_SectorEraseTable, false},
    {osd_cmd_key_addr, 0x1000, 0x1000, lt8668sx_OsdCmd_SectorEraseTable, false},
    {osd_font_key_addr, 0x8000, 0x8000, lt8668sx_OsdFont_BlockEraseTable, false},
};

CLtFlashDriver& Driver()
{
    static CLtFlashDriver driver(kChip);
    return driver;
}

const LtFlashRegion_t* Region(int region)
{
    if (region < RTEMS_UPDATE_FW || region > RTEMS_UPDATE_OSD_FONT)
    {
        std::printf("Error: no flash region %d!\n", region);
        return nullptr;
    }
    return &kRegions[region];
}

// Loads the image for a region and programs it: 0 or 1.
int LoadAndProgram(int region, const char* path)
{
    const LtFlashRegion_t* where = Region(region);
    if (where == nullptr || Driver().LoadImage(path, where->imageLimit) != 0)
        return 1;
    return Driver().FlashProgram(*where);
}

int Nothing(void) { return 0; }
}  // namespace

std::recursive_mutex& lt8668sx_chip_lock() { return Driver().Lock(); }

uint8_t lt8668sx_fw_crc() { return Driver().FirmwareCrc(); }

extern "C" {
uint8_t lt8668sx_read_reg(uint8_t reg, uint8_t* out) { return Driver().ReadReg(reg, out); }

int lt8668sx_write_reg(uint8_t reg, uint8_t value) { return Driver().WriteReg(reg, value); }

int lt8668sx_read_reg_block(uint8_t reg, uint32_t count, void* buf) { return Driver().ReadRegBlock(reg, count, buf); }

int lt8668sx_write_reg_block(uint8_t reg, uint32_t count, void* buf)
{
    return Driver().WriteRegBlock(reg, count, buf);
}

void lt8668sx_run_table(const LtScriptEntry_t* table) { Driver().RunTable(table); }

int lt8668sx_load_image(const char* path)
{
    // Any region's image fits the read-back buffer; FlashProgram checks it against its region.
    return Driver().LoadImage(path, CLtFlashDriver::READBACK_SIZE);
}

int lt8668sx_flash_program(int region)
{
    std::lock_guard<std::recursive_mutex> hold(Driver().Lock());
    const LtFlashRegion_t* where = Region(region);
    if (where == nullptr)
        return 1;
    return Driver().FlashProgram(*where);
}

void lt8668sx_flash_read(uint32_t count, int region)
{
    if (const LtFlashRegion_t* where = Region(region))
        Driver().FlashRead(count, *where);
}

int lt8668sx_dump_firmware(void)
{
    std::lock_guard<std::recursive_mutex> hold(Driver().Lock());
    Driver().FlashRead(CLtFlashDriver::READBACK_SIZE, kRegions[RTEMS_UPDATE_FW]);
    std::FILE* file = LtCommon::CreateNewFile(kReadbackFile);
    if (file == nullptr)
    {
        std::printf("Error: Open file fail!\n");
        return 1;
    }
    const bool written = std::fwrite(Driver().Readback(), 1, CLtFlashDriver::READBACK_SIZE, file) ==
                         CLtFlashDriver::READBACK_SIZE;
    if (std::fclose(file) != 0 || !written)
    {
        std::printf("Error: Write file fail!\n");
        return 1;
    }
    return 0;
}

int lt8668sx_update_firmware(int region, const char* path, const uint8_t* version)
{
    std::lock_guard<std::recursive_mutex> hold(Driver().Lock());
    if (Driver().RunsVersion(version))
        return 2;
    return LoadAndProgram(region, path);
}

int lt8668sx_update_osd(int region, const char* path)
{
    const char* name = region == RTEMS_UPDATE_OSD_COLOR ? "color"
                       : region == RTEMS_UPDATE_OSD_CMD ? "cmd"
                       : region == RTEMS_UPDATE_OSD_FONT ? "font"
                                                         : nullptr;
    if (name == nullptr)
    {
        std::printf("Error: region %d holds no OSD data!\n", region);
        return 1;
    }
    std::lock_guard<std::recursive_mutex> hold(Driver().Lock());
    std::printf("update osd %s using bin file.\n", name);
    return LoadAndProgram(region, path);
}

int lt8668sx_update_edid(const char* path)
{
    std::lock_guard<std::recursive_mutex> hold(Driver().Lock());
    return LoadAndProgram(RTEMS_UPDATE_EDID, path);
}

void lt8668sx_read_edid(uint8_t* buffer, uint32_t count)
{
    if (buffer == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> hold(Driver().Lock());
    Driver().FlashRead(kEdidReadSize, kRegions[RTEMS_UPDATE_EDID]);
    const uint32_t copied = count < kEdidReadSize ? count : kEdidReadSize;
    std::memcpy(buffer, Driver().Readback(), copied);
    std::memset(buffer + copied, 0, count - copied);
}

const lt8668sx_driver_address_table_t* lt8668sx_get_driver_address_table(void)
{
    static const lt8668sx_driver_address_table_t table = {
        Nothing,
        Nothing,
        Nothing,
        lt8668sx_dump_firmware,
        Nothing,
        lt8668sx_update_firmware,
        lt8668sx_update_osd,
        lt8668sx_update_edid,
        lt8668sx_read_edid,
    };
    return &table;
}
}
