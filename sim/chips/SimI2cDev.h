#pragma once

#include "I2cBusModel.h"

// Puts simulated buses behind the bus layer's i2c-dev operations. A routed bus's handle gets, the
// next time it is initialised (by its I2cCommunicator), an operation table whose open and close
// also tell the simulation which descriptor is that bus; every i2c-dev request on that descriptor
// (address, SMBus transfer, raw messages) is then answered by the bus model as the kernel's driver
// answers it, and the bus layer's own framing, locking and messages run unchanged. A bus still
// opens its device path, so the path must exist (a description file, an empty file in a test).
namespace SimI2cDev
{
// Routes bus 0 or 1 to the model (not owned; it must outlive every use of the bus), or back to the
// kernel with null. False for another index.
bool Route(int index, CI2cBusModel* model);

// Routes a bus for a scope (tests); the communicators of the bus go before the scope ends.
class CScopedBus
{
public:
    explicit CScopedBus(CI2cBusModel& model);
    ~CScopedBus();
    CScopedBus(const CScopedBus&) = delete;
    CScopedBus& operator=(const CScopedBus&) = delete;

private:
    int m_Index;
};

// korvalen-server on a simulated board: each bus whose device path under the board root is a
// regular file (the description korvalen-sim wrote) is routed to the chips it describes, kept for
// the whole process. Bad lines are logged and left out. Returns the number of buses routed.
int InstallBoardBuses();
}  // namespace SimI2cDev
