#pragma once

// The LT8668SX receiver bridge on a private board: the chip model at 0x43 of a simulated bus 1
// (its flash in a file of the board's state folder), the bus opened by its communicator, the
// sysfs GPIO tree with the chip's reset line (EMIO 17, GPIO 429), the manual clock, and the
// folders its updates use.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "../../support/CommandRun.h"
#include "../../support/ManualClockRun.h"
#include "Clock.h"
#include "GpioTestSupport.h"
#include "I2cCommunicator.h"
#include "I2cTestSupport.h"
#include "Lt8668sxChip.h"
#include "Path.h"
#include "SimI2cDev.h"

namespace Lt8668sxTest
{
using Bytes = std::vector<uint8_t>;
using FlashOp_t = CLt8668sxChip::FlashOp_t;

constexpr unsigned RESET_GPIO = 429;
constexpr const char* FLASH_FILE = "/var/lib/korvalen-sim/i2c/i2c-1-0x43.flash";

// The board's files, made before the bus opens.
class CBoard
{
public:
    CBoard()
    {
        m_Gpio.Export(RESET_GPIO, "out", "1");
        I2cTest::AddBusPaths();
        for (const char* folder : {"/tmp", "/srv/lontium/osd", "/var/lib/korvalen-sim/i2c"})
            std::filesystem::create_directories(QW::Path::Resolve(folder));
    }

    GpioTest::CGpioRoot& Gpio() { return m_Gpio; }

private:
    GpioTest::CGpioRoot m_Gpio;
};

class CChipFixture : public ::testing::Test
{
protected:
    explicit CChipFixture(uint8_t firmwareMajor = 1, uint8_t firmwareMinor = 0, uint8_t osdMajor = 1,
                          uint8_t osdMinor = 0)
    {
        auto chip = std::make_unique<CLt8668sxChip>(QW::Path::Resolve(FLASH_FILE), firmwareMajor, firmwareMinor,
                                                    osdMajor, osdMinor);
        m_Chip = chip.get();
        m_Bus.Attach(0x43, std::move(chip));
    }

    // Also usable from the bus's observer, which runs with the bus locked.
    CLt8668sxChip& Chip() const { return *m_Chip; }

    // Writes a board file, its folders made as needed.
    static void Put(const std::string& boardPath, const std::string& bytes)
    {
        const std::filesystem::path path = QW::Path::Resolve(boardPath);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static void Put(const std::string& boardPath, const Bytes& bytes)
    {
        Put(boardPath, std::string(bytes.begin(), bytes.end()));
    }
    static bool Exists(const std::string& boardPath)
    {
        std::error_code ec;
        return std::filesystem::symlink_status(QW::Path::Resolve(boardPath), ec).type() !=
               std::filesystem::file_type::not_found;
    }
    // Bytes 0, 1, 2 ... of the given size.
    static Bytes Counting(size_t size, unsigned seed = 0)
    {
        Bytes bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + seed);
        return bytes;
    }

    // Runs a call to its end on the manual clock, recording the reset line's level at every wait
    // (runs of one level count once) and what the call printed; returns the call's result.
    template <class Fn>
    auto Run(Fn&& fn)
    {
        m_ResetLevels.clear();
        m_StartMs = QW::Clock::NowMs();
        testing::internal::CaptureStdout();
        auto result = TestSupport::RunOnManualClock(std::forward<Fn>(fn), [this] {
            const std::string level = m_Board.Gpio().File(RESET_GPIO, "value");
            if (m_ResetLevels.empty() || m_ResetLevels.back() != level)
                m_ResetLevels.push_back(level);
        });
        m_Printed = testing::internal::GetCapturedStdout();
        return result;
    }
    uint64_t ElapsedMs() const { return QW::Clock::NowMs() - m_StartMs; }
    // Reset pulses seen while the last call waited: each low run of the line.
    size_t ResetPulses() const
    {
        size_t pulses = 0;
        for (const std::string& level : m_ResetLevels)
            pulses += level == "0" ? 1 : 0;
        return pulses;
    }
    CBoard m_Board;
    CLt8668sxChip* m_Chip = nullptr;
    QW::Clock::CManualScope m_Clock;
    CI2cBusModel m_Bus{1};
    SimI2cDev::CScopedBus m_Route{m_Bus};
    I2cCommunicator m_I2c{"/dev/i2c-1"};
    std::vector<std::string> m_ResetLevels;
    std::string m_Printed;
    uint64_t m_StartMs = 0;
};
}  // namespace Lt8668sxTest
