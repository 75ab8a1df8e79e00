#include "lt86121ex_driver.h"

#include <cstdio>

#include "LtFlashScripts.h"

namespace
{
constexpr uint8_t kBusWriteAddress = 0x9A;
const uint8_t kFirmwareStart[3] = {0x00, 0x00, 0x00};
}  // namespace

extern "C" {
const LtScriptEntry_t lt86121ex_ConfigureParaTable[] = {LT_CONFIGURE_PARA_TABLE(kBusWriteAddress)};
const LtScriptEntry_t lt86121ex_WrenTable[] = {LT_WREN_TABLE(kBusWriteAddress)};
const LtScriptEntry_t lt86121ex_I2cData2FifoTable[] = {LT_I2C_DATA_2_FIFO_TABLE(kBusWriteAddress)};
const LtScriptEntry_t lt86121ex_WrdiTable[] = {LT_WRDI_TABLE(kBusWriteAddress)};
const LtScriptEntry_t lt86121ex_Flash2FifoTable_1[] = {LT_FLASH_2_FIFO_TABLE_1(kBusWriteAddress)};
const LtScriptEntry_t lt86121ex_Flash2FifoTable_2[] = {LT_FLASH_2_FIFO_TABLE_2(kBusWriteAddress)};
const LtScriptEntry_t lt86121ex_BlockEraseTable[] = {LT_FIRMWARE_BLOCK_ERASE_TABLE(kBusWriteAddress)};
}

namespace
{
const LtFlashChip_t kChip = {
    "/dev/i2c-0",
    0x4D,
    lt86121ex_ConfigureParaTable,
    lt86121ex_WrenTable,
    lt86121ex_I2cData2FifoTable,
    lt86121ex_WrdiTable,
    lt86121ex_Flash2FifoTable_1,
    lt86121ex_Flash2FifoTable_2,
    {0x83, 0x84},
    "lt86121ex_version",
    478,
    "lt86121ex firmware current version=%d.%d, it is the latest already!\n",
    "lt86121ex firmware current version=%d.%d, try to update the new firmware!\n",
    "lt86121ex firmware check failed i=%d, lt86121ex_fw_datas[i]=%x, lt86121ex_fw[i]=%x!!!\n",
    "lt86121ex_fw_count=%d\n",
};

const LtFlashRegion_t kFirmware = {kFirmwareStart, 0x10000, 65535, lt86121ex_BlockEraseTable, true};

CLtFlashDriver& Driver()
{
    static CLtFlashDriver driver(kChip);
    return driver;
}

int Nothing(void) { return 0; }
}  // namespace

std::recursive_mutex& lt86121ex_chip_lock() { return Driver().Lock(); }

uint8_t lt86121ex_fw_crc() { return Driver().FirmwareCrc(); }

extern "C" {
uint8_t lt86121ex_read_reg(uint8_t reg, uint8_t* out) { return Driver().ReadReg(reg, out); }

int lt86121ex_write_reg(uint8_t reg, uint8_t value) { return Driver().WriteReg(reg, value); }

int lt86121ex_read_reg_block(uint8_t reg, uint32_t count, void* buf)
{
    return Driver().ReadRegBlock(reg, count, buf);
}

int lt86121ex_write_reg_block(uint8_t reg, uint32_t count, void* buf)
{
    return Driver().WriteRegBlock(reg, count, buf);
}

void lt86121ex_run_table(const LtScriptEntry_t* table) { Driver().RunTable(table); }

int lt86121ex_update_firmware(const char* path, const uint8_t* version)
{
    std::lock_guard<std::recursive_mutex> hold(Driver().Lock());
    if (Driver().RunsVersion(version))
        return 2;
    std::printf("open file: %s\n", path != nullptr ? path : "");
    if (Driver().LoadImage(path, kFirmware.imageLimit) != 0)
        return 1;
    return Driver().FlashProgram(kFirmware);
}

const lt86121ex_driver_address_table_t* lt86121ex_get_driver_address_table(void)
{
    static const lt86121ex_driver_address_table_t table = {
        Nothing, Nothing, Nothing, Nothing, Nothing, lt86121ex_update_firmware,
    };
    return &table;
}
}
