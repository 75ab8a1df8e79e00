// The EDID path of the HDMI receiver: an uploaded EDID file handed to Lt8668sxControlHal's driver
// (load, erase, program, verify on the receiver's chip model) and read back. The input is the file.

#include <cstdio>
#include <cstring>
#include <future>
#include <memory>

#include "Clock.h"
#include "FuzzSupport.h"
#include "I2cCommunicator.h"
#include "Lt8668sxChip.h"
#include "SimI2cDev.h"
#include "lt8668sx_driver.h"

namespace
{
constexpr const char* EDID = "/srv/edid/upload/monitor.bin";

// The receiver's bus with its chip, made for each run so that nothing grows from run to run.
struct CReceiver
{
    CReceiver() { bus.Attach(0x43, std::make_unique<CLt8668sxChip>("", 1, 0, 1, 0)); }

    CI2cBusModel bus{1};
    SimI2cDev::CScopedBus route{bus};
    I2cCommunicator i2c{"/dev/i2c-1"};
};

// Runs the call on a thread of its own, moving the manual clock on while it waits.
template <class Fn>
auto OnManualClock(Fn fn)
{
    auto done = std::async(std::launch::async, fn);
    while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    {
        if (QW::Clock::WaitForTimedWaitersUntil(1, QW::Clock::NowNs() + 1, 1))
            QW::Clock::AdvanceMs(100);
    }
    return done.get();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The driver prints a line for every step; the flash's fixed waits take no time.
    static const bool ready = [] {
        FuzzSupport::Put("/dev/i2c-1", "");
        QW::Clock::UseManual();
        return std::freopen("/dev/null", "w", stdout) != nullptr;
    }();
    (void)ready;
    FuzzSupport::Put(EDID, FuzzSupport::Text(data, size));
    CReceiver receiver;

    const lt8668sx_driver_address_table_t& table = *lt8668sx_get_driver_address_table();
    const int result = OnManualClock([&] { return table.update_edid(EDID); });
    // An EDID region holds one 4 KiB sector: anything from 1 byte up to that programs and verifies.
    FUZZ_CHECK(result == (size >= 1 && size <= 4096 ? 0 : 1));
    uint8_t read[300];
    std::memset(read, 0x5A, sizeof read);
    OnManualClock([&] {
        table.read_edid(read, sizeof read);
        return 0;
    });
    if (result == 0)
        FUZZ_CHECK(std::memcmp(read, data, std::min<size_t>(size, 256)) == 0);
    for (size_t i = 256; i < sizeof read; ++i)
        FUZZ_CHECK(read[i] == 0);
    return 0;
}
