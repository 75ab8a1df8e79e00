#include "lt9611uxc_driver.h"

#include <cstdio>
#include <vector>

#include "CThread.h"
#include "LtFlashDriver.h"

namespace
{
constexpr uint8_t kHomePage = 0x80;
constexpr uint8_t kFlashEnablePage = 0x81;
constexpr uint8_t kVersionPage = 0xB0;

// Only the register primitives and the image loading of the flash driver serve this chip: its
// flash is programmed one byte at a time, by a procedure of its own.
const LtFlashChip_t kChip = {"/dev/i2c-0", 0x2B, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             {0, 0},       nullptr, 0,  nullptr, nullptr, nullptr, nullptr};

CLtFlashDriver& Driver()
{
    static CLtFlashDriver driver(kChip);
    return driver;
}

void Write(uint8_t reg, uint8_t value) { lt9611uxc_write_reg(reg, value); }

uint8_t Read(uint8_t reg)
{
    uint8_t value = 0;
    lt9611uxc_read_reg(reg, &value);
    return value;
}

void Enter() { Write(0xEE, 1); }

void Leave()
{
    Write(0xFF, kHomePage);
    Write(0xEE, 0);
}

void WriteAddress(uint32_t address)
{
    Write(0x5B, static_cast<uint8_t>(address >> 16));
    Write(0x5C, static_cast<uint8_t>(address >> 8));
    Write(0x5D, static_cast<uint8_t>(address));
}

// One 32-byte page read back from a flash offset.
void ReadPage(uint32_t offset, uint8_t* out)
{
    Write(0x58, 0x21);
    Write(0xFF, kFlashEnablePage);
    Write(0x08, 0xBF);
    Write(0x08, 0xFF);
    Write(0xFF, kHomePage);
    Write(0x5E, 0x5F);
    Write(0x5A, 0x20);
    Write(0x5A, 0x00);
    WriteAddress(offset & 0xFFFF);
    Write(0x5A, 0x10);
    Write(0x5A, 0x00);
    for (uint32_t i = 0; i < LT9611UXC_PAGE_SIZE; ++i)
        out[i] = Read(0x5F);
}

uint32_t Pages(uint32_t size) { return (size + LT9611UXC_PAGE_SIZE - 1) / LT9611UXC_PAGE_SIZE; }
}  // namespace

std::recursive_mutex& lt9611uxc_chip_lock() { return Driver().Lock(); }

extern "C" {
uint8_t lt9611uxc_read_reg(uint8_t reg, uint8_t* out) { return Driver().ReadReg(reg, out); }

int lt9611uxc_write_reg(uint8_t reg, uint8_t value) { return Driver().WriteReg(reg, value); }

void LT9611UX_Version(uint8_t version[3])
{
    std::lock_guard<std::recursive_mutex> hold(Driver().Lock());
    QW::CThread::Sleep(200);
    Enter();
    Write(0xFF, kVersionPage);
    version[0] = Read(0x20);
    version[1] = Read(0x21);
    version[2] = 0;
    std::printf("%s:%d: fw version=0x%02x-0x%02x\n", "LT9611UX_Version", 133, unsigned(version[0]),
                unsigned(version[1]));
    Leave();
}

void LT9611UX_ChipID(void)
{
    std::lock_guard<std::recursive_mutex> hold(Driver().Lock());
    Enter();
    Write(0xFF, kFlashEnablePage);
    std::printf("\r\nLT9611UXC Chip ID:%x, ", unsigned(Read(0x00)));
    std::printf("%x, ", unsigned(Read(0x01)));
    std::printf("%x\n", unsigned(Read(0x02)));
    Leave();
}

void LT9611UX_Config(void)
{
    std::lock_guard<std::recursive_mutex> hold(Driver().Lock());
    Enter();
    Write(0x5E, 0xDF);
    Write(0x58, 0x00);
    Write(0x59, 0x50);
    Write(0x5A, 0x10);
    Write(0x5A, 0x00);
    QW::CThread::Sleep(200);
}

void LT9611UX_BlockErase(void)
{
    std::lock_guard<std::recursive_mutex> hold(Driver().Lock());
    Write(0x5A, 0x04);
    Write(0x5A, 0x00);
    WriteAddress(0);
    Write(0x5A, 0x01);
    Write(0x5A, 0x00);
    QW::CThread::Sleep(200);
}

void LT9611UX_WriteEnable(void)
{
    std::lock_guard<std::recursive_mutex> hold(Driver().Lock());
    Write(0xFF, kFlashEnablePage);
    Write(0x08, 0xBF);
    QW::CThread::Sleep(10);
    Write(0x08, 0xFF);
    QW::CThread::Sleep(10);
    Write(0xFF, kHomePage);
    Write(0x5A, 0x04);
    Write(0x5A, 0x00);
}

void LT9611UX_WriteData(const uint8_t* image, uint16_t size)
{
    std::lock_guard<std::recursive_mutex> hold(Driver().Lock());
    const uint32_t pages = Pages(size);
    std::printf("page = ");
    std::printf("%d\n", int(pages));
    std::printf("filesize = ");
    std::printf("%d\n", int(size));
    if (pages > LT9611UXC_MAX_PAGES || (image == nullptr && size != 0))
    {
        std::printf("\nFile size is out of range!");
        return;
    }
    for (uint32_t page = 0; page < pages; ++page)
    {
        const uint32_t address = page * LT9611UXC_PAGE_SIZE;
        LT9611UX_WriteEnable();
        Write(0x5E, 0xDF);
        Write(0x5A, 0x20);
        Write(0x5A, 0x00);
        Write(0x58, 0x21);
        for (uint32_t i = 0; i < LT9611UXC_PAGE_SIZE; ++i)
            Write(0x59, address + i < size ? image[address + i] : 0xFF);
        WriteAddress(address);
        Write(0x5A, 0x10);
        Write(0x5A, 0x00);
    }
}

bool LT9611UX_IsUpgradeSuccess(uint16_t size)
{
    std::lock_guard<std::recursive_mutex> hold(Driver().Lock());
    const uint32_t pages = Pages(size);
    if (pages > LT9611UXC_MAX_PAGES)
    {
        std::printf("\nRead size is out of range!");
        return false;
    }
    std::vector<uint8_t> read(pages * LT9611UXC_PAGE_SIZE);
    Enter();
    for (uint32_t page = 0; page < pages; ++page)
        ReadPage(page * LT9611UXC_PAGE_SIZE, &read[page * LT9611UXC_PAGE_SIZE]);
    Leave();
    const std::vector<uint8_t>& image = Driver().Image();
    if (image.size() < size)
        return false;
    for (uint32_t i = 0; i < size; ++i)
    {
        if (read[i] != image[i])
            return false;
    }
    return true;
}

void LT9611UX_ReadData(void)
{
    std::lock_guard<std::recursive_mutex> hold(Driver().Lock());
    uint8_t page[LT9611UXC_PAGE_SIZE];
    Enter();
    ReadPage(0, page);
    Leave();
    std::printf("\nRead 32bytes from flash:");
    for (uint32_t i = 0; i < LT9611UXC_PAGE_SIZE; ++i)
    {
        if (i % 8 == 0)
            std::printf("\n");
        std::printf("%x  ", unsigned(page[i]));
    }
}

int LT9611UX_Firmware_Upgrade(const char* path, const uint8_t version[3])
{
    std::lock_guard<std::recursive_mutex> hold(Driver().Lock());
    uint8_t registers[3];
    LT9611UX_Version(registers);
    // The chip runs (high nibble).(low nibble of the high byte).(low byte).
    const int running[3] = {registers[1] >> 4, registers[1] & 0x0F, registers[0]};
    if (running[0] == version[0] && running[1] == version[1] && running[2] == version[2])
    {
        std::printf("LT9611UX firmware current version=%d.%d.%d, it is the latest already!\n", running[0], running[1],
                    running[2]);
        return 2;
    }
    std::printf("LT9611UX firmware current version=%d.%d.%d, try to update the new firmware!\n", running[0],
                running[1], running[2]);
    // Refused here, before the erase, an image the chip cannot hold would leave it erased.
    if (Driver().LoadImage(path, LT9611UXC_MAX_IMAGE) != 0)
        return 1;
    const std::vector<uint8_t>& image = Driver().Image();
    const uint16_t size = static_cast<uint16_t>(image.size());
    LT9611UX_ChipID();
    LT9611UX_Config();
    LT9611UX_BlockErase();
    LT9611UX_WriteData(image.data(), size);
    QW::CThread::Sleep(200);
    const bool verified = LT9611UX_IsUpgradeSuccess(size);
    Driver().ReleaseImage();
    std::fputs(verified ? "\nFirmware Upgrade Successful!" : "\nFirmware Upgrade Fail!", stdout);
    return verified ? 0 : 1;
}
}
