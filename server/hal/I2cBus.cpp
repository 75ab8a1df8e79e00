#include "I2cBus.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Path.h"

const char* const parrI2cDevName[I2C_BUS_COUNT] = {"/dev/i2c-0", "/dev/i2c-1"};

namespace
{
constexpr int kRead = 1;

// Static storage: zero-filled at start, the handles outlive every communicator.
I2cHandle s_Handles[I2C_BUS_COUNT];
I2cOperations_t s_Operations[I2C_BUS_COUNT] = {};
bool s_Replaced[I2C_BUS_COUNT] = {};
std::atomic<I2cIoctl_t> s_Ioctl{nullptr};

bool IsBusIndex(int index) { return index >= 0 && index < I2C_BUS_COUNT; }

int Ioctl(int fd, unsigned long request, unsigned long arg)
{
    const I2cIoctl_t replaced = s_Ioctl.load();
    return replaced != nullptr ? replaced(fd, request, arg) : ::ioctl(fd, request, arg);
}

unsigned long AsArg(void* pointer) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pointer)); }

// The checks every transfer makes before it takes the bus.
bool IsOpen(const I2cHandle* handle)
{
    if (handle == nullptr)
    {
        std::printf("Params Error, pI2cHandle = %p\n", static_cast<const void*>(handle));
        return false;
    }
    if (handle->fd < 0)
    {
        std::printf("Params Error, index = %d fd = %d\n", handle->index, handle->fd);
        return false;
    }
    return true;
}

// Holds the bus's semaphore for one transfer.
class CBusLock
{
public:
    explicit CBusLock(sem_t& lock) : m_Lock(lock)
    {
        while (::sem_wait(&m_Lock) != 0 && errno == EINTR)
        {
        }
    }
    ~CBusLock() { ::sem_post(&m_Lock); }
    CBusLock(const CBusLock&) = delete;
    CBusLock& operator=(const CBusLock&) = delete;

private:
    sem_t& m_Lock;
};

// Addresses the device; on failure prints both messages of the direction ("read" or "write").
bool SetAddress(const I2cHandle* handle, unsigned address, int force, const char* direction)
{
    const int ret = Ioctl(handle->fd, force != 0 ? I2C_SLAVE_FORCE : I2C_SLAVE, address);
    if (ret < 0)
    {
        std::printf("Could not set address to 0x%02x,ret = %d.\n", address, ret);
        std::printf("i2c%d_%s Could not set address to 0x%02x,ret = %d.\n", handle->index, direction, address,
                    -1);
        return false;
    }
    return true;
}

// One SMBus transfer after the address is set, the bus held throughout. The data union is the
// caller's, so it can take the result out afterwards.
int SmbusTransfer(I2cHandle* handle, unsigned address, unsigned reg, int force, int readWrite, int size,
                  i2c_smbus_data& data)
{
    const bool reading = readWrite == kRead;
    CBusLock hold(handle->lock);
    if (!SetAddress(handle, address, force, reading ? "read" : "write"))
        return -1;
    i2c_smbus_ioctl_data args{};
    args.read_write = static_cast<uint8_t>(readWrite);
    args.command = static_cast<uint8_t>(reg);
    args.size = static_cast<uint32_t>(size);
    args.data = &data;
    const int ret = Ioctl(handle->fd, I2C_SMBUS, AsArg(&args));
    if (ret < 0)
    {
        if (reading)
            std::printf("i2c%d_read address[0x%x]:read offset %d error,ret = %x \r\n", handle->index, address,
                        reg & 0xFF, static_cast<unsigned>(ret));
        else
            std::printf("i2c%d_write address[0x%x]:write offset %d error,ret = %x.\n", handle->index, address,
                        reg & 0xFF, static_cast<unsigned>(ret));
        return -1;
    }
    return 0;
}

// A length no transfer can carry, or a buffer missing for it: refused before the bus is taken.
bool IsUsableBuffer(const I2cHandle* handle, const void* buffer, int length)
{
    if (length < 0 || (buffer == nullptr && length > 0))
    {
        std::printf("Params Error, index = %d length = %d buffer = %p\n", handle->index, length, buffer);
        return false;
    }
    return true;
}

// One raw message (the message carries the address); true when the adapter took it.
bool RawTransfer(I2cHandle* handle, unsigned address, void* buffer, int length, uint16_t flags)
{
    CBusLock hold(handle->lock);
    // A message holds at most 65535 bytes; nothing is sent for an empty or a larger one.
    if (length <= 0 || length > UINT16_MAX || buffer == nullptr)
        return false;
    i2c_msg message{};
    message.addr = static_cast<uint16_t>(address & 0xFF);
    message.flags = flags;
    message.len = static_cast<uint16_t>(length);
    message.buf = static_cast<uint8_t*>(buffer);
    i2c_rdwr_ioctl_data args{};
    args.msgs = &message;
    args.nmsgs = 1;
    return Ioctl(handle->fd, I2C_RDWR, AsArg(&args)) >= 0;
}

int SendMessage(I2cHandle* handle, unsigned address, void* buffer, int length, bool reportFailure)
{
    if (!IsOpen(handle))
        return -1;
    if (RawTransfer(handle, address, buffer, length, 0))
        return 0;
    if (!reportFailure)
        return 0;
    std::printf("i2c%d_write_msg address[0x%x]: error,ret = %x.\n", handle->index, address, static_cast<unsigned>(-1));
    return -1;
}

const I2cOperations_t kDevOperations = {
    i2c_open_bus,       i2c_close_bus,   i2c_write,       i2c_read,
    i2c_write_block,    i2c_read_block,  i2c_receive_msg, i2c_write_msg,
    i2c_write_msg_no_ack,
};
}  // namespace

int i2c_get_index(const char* name)
{
    if (name == nullptr)
        return I2C_FAILURE;
    for (int index = 0; index < I2C_BUS_COUNT; ++index)
    {
        if (std::strcmp(name, parrI2cDevName[index]) == 0)
            return index;
    }
    return I2C_FAILURE;
}

int i2c_init_handle(int index)
{
    if (!IsBusIndex(index))
    {
        std::printf("Params Error, index = %d\n", index);
        return -1;
    }
    I2cHandle& handle = s_Handles[index];
    handle.index = index;
    handle.fd = -1;
    handle.devName = parrI2cDevName[index];
    handle.ops = s_Replaced[index] ? s_Operations[index] : kDevOperations;
    return index;
}

I2cHandle* i2c_get_handle(int index)
{
    if (!IsBusIndex(index))
    {
        std::printf("Params Error, index = %d\n", index);
        return nullptr;
    }
    return &s_Handles[index];
}

int i2c_open_bus(I2cHandle* handle)
{
    if (handle == nullptr)
    {
        std::printf("Params Error, pI2cHandle = %p\n", static_cast<void*>(handle));
        return -1;
    }
    if (handle->devName == nullptr)
    {
        std::printf("Params Error, index = %d dev_name = %p\n", handle->index,
                    static_cast<const void*>(handle->devName));
        return -1;
    }
    const int fd = ::open(QW::Path::Resolve(handle->devName).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
    {
        std::printf("i2c_dev_open:open[%s] error.\n", handle->devName);
        return -1;
    }
    handle->fd = fd;
    ::sem_init(&handle->lock, 0, 1);
    return 0;
}

int i2c_close_bus(I2cHandle* handle)
{
    if (!IsOpen(handle))
        return -1;
    ::close(handle->fd);
    // Closed for good: a later transfer fails at the descriptor check instead of using a number
    // that may by then belong to another file.
    handle->fd = -1;
    ::sem_destroy(&handle->lock);
    return 0;
}

int i2c_write(I2cHandle* handle, unsigned address, unsigned reg, int value, int force)
{
    if (!IsOpen(handle))
        return -1;
    i2c_smbus_data data{};
    data.byte = static_cast<uint8_t>(value);
    return SmbusTransfer(handle, address, reg, force, I2C_SMBUS_WRITE, I2C_SMBUS_BYTE_DATA, data);
}

int i2c_read(I2cHandle* handle, unsigned address, unsigned reg, uint8_t* out, int force)
{
    if (!IsOpen(handle) || !IsUsableBuffer(handle, out, 1))
        return -1;
    i2c_smbus_data data{};
    if (SmbusTransfer(handle, address, reg, force, I2C_SMBUS_READ, I2C_SMBUS_BYTE_DATA, data) != 0)
        return -1;
    *out = data.byte;
    return 0;
}

int i2c_write_block(I2cHandle* handle, unsigned address, unsigned reg, int length, const void* data, int force)
{
    if (!IsOpen(handle) || !IsUsableBuffer(handle, data, length))
        return -1;
    const int count = std::min(length, I2C_BLOCK_SIZE);
    i2c_smbus_data block{};
    block.block[0] = static_cast<uint8_t>(count);
    if (count > 0)
        std::memcpy(&block.block[1], data, static_cast<size_t>(count));
    return SmbusTransfer(handle, address, reg, force, I2C_SMBUS_WRITE, I2C_SMBUS_I2C_BLOCK_BROKEN, block);
}

int i2c_read_block(I2cHandle* handle, unsigned address, unsigned reg, int length, void* out, int force)
{
    // The buffer always receives a whole block, whatever the length asked for.
    if (!IsOpen(handle) || !IsUsableBuffer(handle, out, length < 0 ? length : I2C_BLOCK_SIZE))
        return -1;
    const int count = std::min(length, I2C_BLOCK_SIZE);
    i2c_smbus_data block{};
    block.block[0] = static_cast<uint8_t>(count);
    const int size = count == I2C_BLOCK_SIZE ? I2C_SMBUS_I2C_BLOCK_BROKEN : I2C_SMBUS_I2C_BLOCK_DATA;
    if (SmbusTransfer(handle, address, reg, force, I2C_SMBUS_READ, size, block) != 0)
        return -1;
    const size_t got = std::min<size_t>(block.block[0], I2C_BLOCK_SIZE);
    auto* bytes = static_cast<uint8_t*>(out);
    std::memcpy(bytes, &block.block[1], got);
    std::memset(bytes + got, 0, I2C_BLOCK_SIZE - got);
    return 0;
}

int i2c_receive_msg(I2cHandle* handle, unsigned address, void* buffer, int length)
{
    if (!IsOpen(handle))
        return -1;
    if (RawTransfer(handle, address, buffer, length, I2C_M_RD))
        return 0;
    std::printf("i2c%d_read_msg address[0x%x]: error,ret = %x.\n", handle->index, address, static_cast<unsigned>(-1));
    return -1;
}

int i2c_write_msg(I2cHandle* handle, unsigned address, void* buffer, int length)
{
    return SendMessage(handle, address, buffer, length, true);
}

int i2c_write_msg_no_ack(I2cHandle* handle, unsigned address, void* buffer, int length)
{
    return SendMessage(handle, address, buffer, length, false);
}

const I2cOperations_t& i2c_dev_operations() { return kDevOperations; }

bool i2c_set_operations(int index, const I2cOperations_t* ops)
{
    if (!IsBusIndex(index))
        return false;
    s_Replaced[index] = ops != nullptr;
    s_Operations[index] = ops != nullptr ? *ops : I2cOperations_t{};
    return true;
}

I2cIoctl_t i2c_set_ioctl(I2cIoctl_t ioctlFunction) { return s_Ioctl.exchange(ioctlFunction); }
