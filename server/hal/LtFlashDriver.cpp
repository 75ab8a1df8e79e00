#include "LtFlashDriver.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "CThread.h"
#include "I2cBus.h"
#include "Path.h"

namespace
{
constexpr uint8_t REG_PAGE = 0xFF;
constexpr uint8_t REG_FE = 0xFE;
constexpr uint8_t REG_ENTER = 0xEE;
constexpr uint8_t HOME_PAGE = 0xE0;
constexpr uint8_t REG_CONTROL = 0x58;
constexpr uint8_t REG_FIFO_WRITE = 0x59;
constexpr uint8_t REG_COMMAND = 0x5A;
constexpr uint8_t REG_ADDRESS = 0x5B;  // bits 23..16, then 0x5C and 0x5D
constexpr uint8_t REG_FIFO_READ = 0x5F;
constexpr uint8_t CONTROL_FIFO_READ = 0x21;
constexpr uint8_t COMMAND_START = 0x10;

uint32_t Reflect(uint32_t value, uint32_t width)
{
    uint32_t reflected = 0;
    for (uint32_t i = 0; i < width; ++i)
    {
        if ((value >> i) & 1u)
            reflected |= 1u << (width - 1 - i);
    }
    return reflected;
}

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
}  // namespace

extern "C" uint32_t crc_calculate(uint32_t width, uint32_t polynomial, uint32_t initial, uint32_t finalXor,
                                  bool reflectIn, bool reflectOut, const uint8_t* data, uint32_t length)
{
    if (width < 1 || width > 32 || (data == nullptr && length > 0))
        return 0;
    const uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
    const uint32_t top = 1u << (width - 1);
    uint32_t crc = initial & mask;
    for (uint32_t n = 0; n < length; ++n)
    {
        const uint32_t byte = reflectIn ? Reflect(data[n], 8) : data[n];
        // Bit by bit, so that widths below 8 work as the byte-aligned form does for the others.
        for (int bit = 7; bit >= 0; --bit)
        {
            const bool feedback = ((crc & top) != 0) != (((byte >> bit) & 1u) != 0);
            crc = (crc << 1) & mask;
            if (feedback)
                crc ^= polynomial & mask;
        }
    }
    if (reflectOut)
        crc = Reflect(crc, width);
    return (crc ^ finalXor) & mask;
}

CLtFlashDriver::CLtFlashDriver(const LtFlashChip_t& chip) : m_Chip(chip), m_Readback(READBACK_SIZE, 0) {}

I2cHandle* CLtFlashDriver::Handle(bool reading)
{
    const int index = i2c_get_index(m_Chip.busPath);
    if (index == I2C_FAILURE)
    {
        std::printf("index[%d] i2c_get_index Error\n", index);
        return nullptr;
    }
    I2cHandle* handle = i2c_get_handle(index);
    if (handle == nullptr)
    {
        std::printf("index[%d] i2c_get_handle Error\n", index);
        return nullptr;
    }
    if (reading ? handle->ops.read == nullptr || handle->ops.read_block == nullptr
                : handle->ops.write == nullptr || handle->ops.write_block == nullptr)
    {
        std::printf("index[%d] i2c_get_handle %s Error\n", index, reading ? "i2c_read" : "i2c_write");
        return nullptr;
    }
    return handle;
}

uint8_t CLtFlashDriver::ReadReg(uint8_t reg, uint8_t* out)
{
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    I2cHandle* handle = Handle(true);
    if (handle == nullptr)
        return 255;
    const int ret = out == nullptr ? -1 : handle->ops.read(handle, m_Chip.address, reg, out, I2C_SLAVE_FORCE_REQUEST);
    if (ret != 0)
    {
        std::printf("index[%d] i2c_read: read register 0x%x error, ret = 0x%x.\n", handle->index, unsigned(reg),
                    unsigned(ret));
        return 255;
    }
    return 0;
}

int CLtFlashDriver::WriteReg(uint8_t reg, uint8_t value)
{
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    I2cHandle* handle = Handle(false);
    if (handle == nullptr)
        return -1;
    const int ret = handle->ops.write(handle, m_Chip.address, reg, value, I2C_SLAVE_FORCE_REQUEST);
    if (ret != 0)
    {
        std::printf("index[%d] i2c_write: write register 0x%x error, ret = 0x%x.\n", handle->index, unsigned(reg),
                    unsigned(ret));
        return -1;
    }
    return 0;
}

int CLtFlashDriver::ReadRegBlock(uint8_t reg, uint32_t count, void* buf)
{
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    I2cHandle* handle = Handle(true);
    if (handle == nullptr)
        return -1;
    // The bus layer always fills a whole block; the caller's buffer may be smaller.
    uint8_t block[I2C_BLOCK_SIZE] = {};
    int ret = -1;
    if (buf != nullptr && count >= 1 && count <= I2C_BLOCK_SIZE)
        ret = handle->ops.read_block(handle, m_Chip.address, reg, static_cast<int>(count), block,
                                     I2C_SLAVE_FORCE_REQUEST);
    if (ret != 0)
    {
        std::printf("index[%d] i2c_read: read register 0x%x error, ret = 0x%x.\n", handle->index, unsigned(reg),
                    unsigned(ret));
        return -1;
    }
    std::memcpy(buf, block, count);
    return 0;
}

int CLtFlashDriver::WriteRegBlock(uint8_t reg, uint32_t count, const void* buf)
{
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    I2cHandle* handle = Handle(false);
    if (handle == nullptr)
        return -1;
    // A longer block would be cut by the bus layer: refused whole instead.
    int ret = -1;
    if (buf != nullptr && count >= 1 && count <= I2C_BLOCK_SIZE)
        ret = handle->ops.write_block(handle, m_Chip.address, reg, static_cast<int>(count), buf,
                                      I2C_SLAVE_FORCE_REQUEST);
    if (ret != 0)
    {
        std::printf("index[%d] i2c_write: write register 0x%x error, ret = 0x%x.\n", handle->index, unsigned(reg),
                    unsigned(ret));
        return -1;
    }
    return 0;
}

void CLtFlashDriver::RunTable(const LtScriptEntry_t* table)
{
    if (table == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    for (const LtScriptEntry_t* entry = table; entry->address != 0; ++entry)
    {
        if (entry->operation == LT_SCRIPT_WRITE)
            WriteReg(entry->reg, entry->value);
        else if (entry->operation == LT_SCRIPT_WAIT)
            QW::CThread::Sleep(entry->value * 10u);
    }
}

void CLtFlashDriver::WriteAddress(uint32_t address)
{
    WriteReg(REG_ADDRESS, static_cast<uint8_t>(address >> 16));
    WriteReg(REG_ADDRESS + 1, static_cast<uint8_t>(address >> 8));
    WriteReg(REG_ADDRESS + 2, static_cast<uint8_t>(address));
}

void CLtFlashDriver::ProgramPage(uint32_t address, const uint8_t* data)
{
    RunTable(m_Chip.wrenTable);
    RunTable(m_Chip.i2cData2FifoTable);
    WriteRegBlock(REG_FIFO_WRITE, PAGE_SIZE, data);
    WriteAddress(address);
    WriteReg(REG_COMMAND, COMMAND_START);
    WriteReg(REG_COMMAND, 0x00);
}

void CLtFlashDriver::ProgramByte(uint32_t address, uint8_t value)
{
    RunTable(m_Chip.wrenTable);
    RunTable(m_Chip.i2cData2FifoTable);
    WriteReg(REG_FIFO_WRITE, value);
    WriteAddress(address);
    WriteReg(REG_COMMAND, COMMAND_START);
    WriteReg(REG_COMMAND, 0x00);
}

void CLtFlashDriver::ReadPage(uint32_t address, uint8_t* out)
{
    RunTable(m_Chip.flash2FifoTable1);
    WriteAddress(address);
    RunTable(m_Chip.flash2FifoTable2);
    WriteReg(REG_CONTROL, CONTROL_FIFO_READ);
    ReadRegBlock(REG_FIFO_READ, PAGE_SIZE, out);
}

bool CLtFlashDriver::RunsVersion(const uint8_t* version)
{
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    WriteReg(REG_PAGE, HOME_PAGE);
    QW::CThread::Sleep(500);
    uint8_t major = 0;
    uint8_t minor = 0;
    ReadReg(m_Chip.versionRegs[0], &major);
    ReadReg(m_Chip.versionRegs[1], &minor);
    std::printf("%s:%d: fw version=0x%02x-0x%02x\n", m_Chip.versionFunction, m_Chip.versionLine, unsigned(major),
                unsigned(minor));
    if (version != nullptr && major == version[0] && minor == version[1])
    {
        std::printf(m_Chip.latestFormat, int(major), int(minor));
        return true;
    }
    std::printf(m_Chip.updateFormat, int(major), int(minor));
    return false;
}

int CLtFlashDriver::LoadImage(const char* path, uint32_t limit)
{
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    ReleaseImage();
    std::unique_ptr<std::FILE, FileCloser> file(
        path == nullptr ? nullptr : std::fopen(QW::Path::Resolve(path).c_str(), "rb"));
    struct stat st{};
    if (file == nullptr || ::fstat(::fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode))
    {
        std::printf("Error: Open file fail!\n");
        return 1;
    }
    std::printf("file size=%d\n", static_cast<int>(st.st_size));
    // Nothing is erased for an image the region cannot hold, or for no image at all.
    if (st.st_size <= 0 || static_cast<unsigned long long>(st.st_size) > limit)
    {
        std::printf("Error: an image of %lld bytes does not fit its region of %u bytes!\n",
                    static_cast<long long>(st.st_size), limit);
        return 1;
    }
    m_Fw.resize(static_cast<size_t>(st.st_size));
    if (std::fread(m_Fw.data(), 1, m_Fw.size(), file.get()) != m_Fw.size())
    {
        std::printf("Error: Read file fail!\n");
        ReleaseImage();
        return 1;
    }
    return 0;
}

void CLtFlashDriver::ReleaseImage()
{
    m_Fw.clear();
    m_Fw.shrink_to_fit();
}

void CLtFlashDriver::FlashRead(uint32_t count, const LtFlashRegion_t& region)
{
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    count = std::min({count, region.size, READBACK_SIZE});
    std::fill_n(m_Readback.begin(), count, uint8_t(0));
    RunTable(m_Chip.configureParaTable);
    const uint32_t start = LtRegionStart(region);
    for (uint32_t offset = 0; offset < count; offset += PAGE_SIZE)
        ReadPage(start + offset, &m_Readback[offset]);
    RunTable(m_Chip.wrdiTable);
}

int CLtFlashDriver::FlashProgram(const LtFlashRegion_t& region)
{
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    const uint32_t count = static_cast<uint32_t>(m_Fw.size());
    if (count == 0 || count > region.imageLimit)
    {
        std::printf("Error: an image of %u bytes does not fit its region of %u bytes!\n", count, region.imageLimit);
        ReleaseImage();
        return 1;
    }
    RunTable(m_Chip.configureParaTable);
    RunTable(region.eraseTable);
    std::printf("erase ok\n");
    WriteReg(REG_FE, HOME_PAGE);
    WriteReg(REG_ENTER, 1);

    const uint32_t pages = (count + PAGE_SIZE - 1) / PAGE_SIZE;
    std::vector<uint8_t> padded(size_t(pages) * PAGE_SIZE, 0xFF);
    std::copy(m_Fw.begin(), m_Fw.end(), padded.begin());
    const uint32_t start = LtRegionStart(region);
    for (uint32_t page = 0; page < pages; ++page)
        ProgramPage(start + page * PAGE_SIZE, &padded[size_t(page) * PAGE_SIZE]);

    if (region.firmware)
    {
        uint32_t crc = crc_calculate(8, 0x31, 0, 0, false, false, m_Fw.data(), count);
        const std::vector<uint8_t> erased(FIRMWARE_CRC_SPAN - count, 0xFF);
        crc = crc_calculate(8, 0x31, crc, 0, false, false, erased.data(), static_cast<uint32_t>(erased.size()));
        m_FwCrc = static_cast<uint8_t>(crc);
        ProgramByte(FIRMWARE_CRC_ADDRESS, m_FwCrc);
    }
    RunTable(m_Chip.wrdiTable);
    std::printf("fw write ok\n");
    if (m_Chip.writtenFormat != nullptr)
        std::printf(m_Chip.writtenFormat, int(count));

    FlashRead(count, region);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (m_Readback[i] != m_Fw[i])
        {
            std::printf(m_Chip.checkFailedFormat, int(i), unsigned(m_Readback[i]), unsigned(m_Fw[i]));
            ReleaseImage();
            return 1;
        }
    }
    ReleaseImage();
    std::printf("fw check ok\n");
    return 0;
}
