#pragma once

#include <semaphore.h>

#include <cstdint>

// The I2C bus layer: free functions over the Linux i2c-dev interface, one handle per bus in a
// process-wide table. Every transfer on a bus holds the bus's semaphore, so transfers from any
// thread are serialised per bus. Every operation returns 0 on success and -1 on failure, and
// prints what went wrong to standard output.
//
// The chip drivers look their bus up with i2c_get_index and i2c_get_handle and call through the
// handle's operation table; the root's I2cCommunicator of that bus initialises and opens the handle
// first. Callers pass force 0x0706 (I2C_SLAVE_FORCE); zero addresses with I2C_SLAVE (0x0703).

constexpr int I2C_FAILURE = -1;
constexpr int I2C_BUS_COUNT = 2;
// The largest block an SMBus block transfer carries, and the size of every block-read buffer.
constexpr int I2C_BLOCK_SIZE = 32;

// The bus device paths, by bus index: "/dev/i2c-0", "/dev/i2c-1".
extern const char* const parrI2cDevName[I2C_BUS_COUNT];

struct I2cHandle;

// The nine operations of a bus, in slot order (a contract with the chip drivers).
struct I2cOperations_t
{
    int (*open)(I2cHandle* handle);
    int (*close)(I2cHandle* handle);
    int (*write)(I2cHandle* handle, unsigned address, unsigned reg, int value, int force);
    int (*read)(I2cHandle* handle, unsigned address, unsigned reg, uint8_t* out, int force);
    int (*write_block)(I2cHandle* handle, unsigned address, unsigned reg, int length, const void* data,
                       int force);
    // `out` must hold I2C_BLOCK_SIZE bytes: it always receives that many, zeros behind the data.
    int (*read_block)(I2cHandle* handle, unsigned address, unsigned reg, int length, void* out, int force);
    int (*receive_msg)(I2cHandle* handle, unsigned address, void* buffer, int length);
    int (*write_msg)(I2cHandle* handle, unsigned address, void* buffer, int length);
    // As write_msg, but a failure is neither printed nor reported.
    int (*write_msg_no_ack)(I2cHandle* handle, unsigned address, void* buffer, int length);
};

struct I2cHandle
{
    int index;
    int fd;        // the open i2c-dev descriptor, -1 while the bus is not open
    sem_t lock;    // one transfer at a time; initialised to 1 when the bus opens
    const char* devName;
    I2cOperations_t ops;
};

// 0 or 1 for the two bus paths exactly; I2C_FAILURE for any other name and for null.
int i2c_get_index(const char* name);
// Fills the handle of the index (fd -1, device name, the bus's operations) and returns the index;
// an index other than 0 and 1 prints "Params Error, index = %d" and returns -1.
int i2c_init_handle(int index);
// The handle of bus 0 or 1; any other index prints "Params Error, index = %d" and gives null.
I2cHandle* i2c_get_handle(int index);

// The i2c-dev operations, as i2c_init_handle puts them into a handle by default.
int i2c_open_bus(I2cHandle* handle);
// Closes the descriptor, marks the bus closed (fd -1) and destroys its semaphore.
int i2c_close_bus(I2cHandle* handle);
int i2c_write(I2cHandle* handle, unsigned address, unsigned reg, int value, int force);
int i2c_read(I2cHandle* handle, unsigned address, unsigned reg, uint8_t* out, int force);
int i2c_write_block(I2cHandle* handle, unsigned address, unsigned reg, int length, const void* data, int force);
int i2c_read_block(I2cHandle* handle, unsigned address, unsigned reg, int length, void* out, int force);
int i2c_receive_msg(I2cHandle* handle, unsigned address, void* buffer, int length);
int i2c_write_msg(I2cHandle* handle, unsigned address, void* buffer, int length);
int i2c_write_msg_no_ack(I2cHandle* handle, unsigned address, void* buffer, int length);

// The table of the i2c-dev operations above.
const I2cOperations_t& i2c_dev_operations();

// Seams for a board without the buses (a simulated board, a test). Both are process-wide and are
// set before the buses are used.
//
// The operations i2c_init_handle gives bus `index` from now on: a copy of `ops`, or the i2c-dev
// operations again with null. False for an index other than 0 and 1.
bool i2c_set_operations(int index, const I2cOperations_t* ops);
// The function the i2c-dev operations call in place of ioctl(2), with the argument as the kernel
// takes it (an address, or a pointer cast to an integer). Null puts ioctl(2) back. Returns the
// function used before (null for ioctl itself).
using I2cIoctl_t = int (*)(int fd, unsigned long request, unsigned long arg);
I2cIoctl_t i2c_set_ioctl(I2cIoctl_t ioctlFunction);
