// The receiver bridge's firmware path: the HEX conversion of a whole 64 KiB firmware, and its
// program-and-verify through the flash driver on the chip model (the fixed waits of the scripts
// skipped on the manual clock, so what is measured is the driver's and the bus layer's own work).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/IntelHex.h"
#include "../tests/support/ManualClockRun.h"
#include "Clock.h"
#include "DataConvertor.h"
#include "I2cBus.h"
#include "I2cCommunicator.h"
#include "Lt8668sxChip.h"
#include "Path.h"
#include "SimI2cDev.h"
#include "lt8668sx_driver.h"

namespace
{
constexpr size_t kFirmwareSize = 65535;

// The driver and the conversion print to standard output; kept off the report while measured.
class CQuietStdout
{
public:
    CQuietStdout() : m_Saved(::dup(STDOUT_FILENO))
    {
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0)
        {
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
    }
    ~CQuietStdout()
    {
        std::fflush(stdout);
        if (m_Saved >= 0)
        {
            ::dup2(m_Saved, STDOUT_FILENO);
            ::close(m_Saved);
        }
    }
    CQuietStdout(const CQuietStdout&) = delete;
    CQuietStdout& operator=(const CQuietStdout&) = delete;

private:
    int m_Saved;
};

std::vector<uint8_t> Image(size_t size)
{
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i)
        image[i] = static_cast<uint8_t>(i * 131 + 7);
    return image;
}

void BM_HexToBin64KiB(benchmark::State& state)
{
    QW::Path::CScopedRoot root;
    std::ofstream(root("/fw.hex"), std::ios::binary) << TestSupport::IntelHex(Image(kFirmwareSize));
    DataConvertor convertor;
    {
        CQuietStdout quiet;
        for (auto _ : state)
            benchmark::DoNotOptimize(convertor.HexToBin("/fw.hex", "/fw.bin"));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFirmwareSize));
}
BENCHMARK(BM_HexToBin64KiB)->Unit(benchmark::kMillisecond);

void BM_ProgramAndVerify64KiBOnTheModel(benchmark::State& state)
{
    QW::Path::CScopedRoot root;
    std::filesystem::create_directories(root("/dev"));
    std::filesystem::create_directories(root("/tmp"));
    std::ofstream(root("/dev/i2c-1")) << "";
    const std::vector<uint8_t> image = Image(kFirmwareSize);
    std::ofstream(root("/tmp/lt8668sx.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    CI2cBusModel bus(1);
    bus.Attach(0x43, std::make_unique<CLt8668sxChip>("", 1, 0, 1, 0));
    SimI2cDev::CScopedBus route(bus);
    I2cCommunicator i2c("/dev/i2c-1");
    QW::Clock::CManualScope clock;
    const uint8_t version[2] = {2, 0};
    int result = 0;
    {
        CQuietStdout quiet;
        for (auto _ : state)
        {
            result = TestSupport::RunOnManualClock(
                [&] { return lt8668sx_get_driver_address_table()->update_firmware(0, "/tmp/lt8668sx.bin", version); },
                {}, 1000);
        }
    }
    if (result != 0)
        state.SkipWithError("the firmware did not verify");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFirmwareSize));
}
BENCHMARK(BM_ProgramAndVerify64KiBOnTheModel)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
