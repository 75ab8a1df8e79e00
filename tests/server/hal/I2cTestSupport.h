#pragma once

// Tests of the I2C bus layer and the classes above it: a board root holding the two bus device
// paths, and an ioctl that records each i2c-dev request instead of reaching a kernel.

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "I2cBus.h"
#include "Path.h"

namespace I2cTest
{
// Makes the two bus paths under the board root in use (plain files: a bus only needs to open).
inline void AddBusPaths()
{
    std::filesystem::create_directories(QW::Path::Resolve("/dev"));
    for (const char* bus : parrI2cDevName)
        std::ofstream(QW::Path::Resolve(bus)) << "";
}

// A private board root, with the bus paths unless told otherwise.
class CBoardRoot
{
public:
    explicit CBoardRoot(bool withBuses = true)
    {
        if (withBuses)
            AddBusPaths();
    }

private:
    QW::Path::CScopedRoot m_Root;
};

// One i2c-dev request as the recording ioctl saw it.
struct Call_t
{
    unsigned long request = 0;
    unsigned long address = 0;  // I2C_SLAVE(_FORCE): the address; transfers: the address set before
    int readWrite = -1;
    int command = -1;
    int size = -1;
    std::vector<uint8_t> block;  // SMBus: byte or block[0..count]; raw: the message bytes sent
    uint16_t flags = 0;
    uint16_t length = 0;
};

// Records every request and answers it: reads give `answer` (a block read as many bytes as it
// asked, or `answerCount` when set), and the request `failing` fails with EREMOTEIO.
class CRecordingIoctl
{
public:
    CRecordingIoctl()
    {
        Self() = this;
        m_Previous = i2c_set_ioctl(&Ioctl);
    }
    ~CRecordingIoctl()
    {
        i2c_set_ioctl(m_Previous);
        Self() = nullptr;
    }
    CRecordingIoctl(const CRecordingIoctl&) = delete;
    CRecordingIoctl& operator=(const CRecordingIoctl&) = delete;

    std::vector<Call_t> Calls() const
    {
        std::lock_guard<std::mutex> hold(m_Mutex);
        return m_Calls;
    }
    // Only the transfers (SMBus and raw messages), without the address requests.
    std::vector<Call_t> Transfers() const
    {
        std::vector<Call_t> transfers;
        for (const Call_t& call : Calls())
        {
            if (call.request == I2C_SMBUS || call.request == I2C_RDWR)
                transfers.push_back(call);
        }
        return transfers;
    }

    unsigned long failing = 0;
    std::vector<uint8_t> answer;
    int answerCount = -1;

private:
    static CRecordingIoctl*& Self()
    {
        static CRecordingIoctl* self = nullptr;
        return self;
    }

    static int Ioctl(int fd, unsigned long request, unsigned long arg) { return Self()->Answer(fd, request, arg); }

    int Answer(int, unsigned long request, unsigned long arg)
    {
        std::lock_guard<std::mutex> hold(m_Mutex);
        Call_t call;
        call.request = request;
        call.address = m_Address;
        if (request == I2C_SLAVE || request == I2C_SLAVE_FORCE)
        {
            call.address = arg;
            m_Address = arg;
        }
        else if (request == I2C_SMBUS)
        {
            auto& args = *reinterpret_cast<i2c_smbus_ioctl_data*>(arg);
            call.readWrite = args.read_write;
            call.command = args.command;
            call.size = static_cast<int>(args.size);
            const bool block = args.size == I2C_SMBUS_I2C_BLOCK_BROKEN || args.size == I2C_SMBUS_I2C_BLOCK_DATA;
            if (block)
                call.block.assign(args.data->block, args.data->block + 1 + args.data->block[0]);
            else
                call.block.assign(1, args.data->byte);
            if (request != failing && args.read_write == I2C_SMBUS_READ)
            {
                if (block)
                {
                    const size_t count = answerCount >= 0 ? size_t(answerCount) : args.data->block[0];
                    args.data->block[0] = static_cast<uint8_t>(count);
                    for (size_t i = 0; i < count; ++i)
                        args.data->block[1 + i] = i < answer.size() ? answer[i] : 0;
                }
                else
                {
                    args.data->byte = answer.empty() ? 0 : answer[0];
                }
            }
        }
        else if (request == I2C_RDWR)
        {
            auto& args = *reinterpret_cast<i2c_rdwr_ioctl_data*>(arg);
            call.address = args.msgs[0].addr;
            call.flags = args.msgs[0].flags;
            call.length = args.msgs[0].len;
            if ((call.flags & I2C_M_RD) == 0)
                call.block.assign(args.msgs[0].buf, args.msgs[0].buf + call.length);
        }
        m_Calls.push_back(call);
        if (request == failing)
        {
            errno = EREMOTEIO;
            return -1;
        }
        return request == I2C_RDWR ? 1 : 0;
    }

    I2cIoctl_t m_Previous = nullptr;
    mutable std::mutex m_Mutex;
    std::vector<Call_t> m_Calls;
    unsigned long m_Address = 0;
};
}  // namespace I2cTest
