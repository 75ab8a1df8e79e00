#pragma once

#include <cstdint>
#include <string>

// The kernel's announcement of a new USB device: its bus id (the device's system name) and the
// millisecond tick (QW::Time::GetTicks1K) when the announcement was read.
struct UsbEarlyNotifyMsg_t
{
    std::string busId;
    uint64_t arrivalTime = 0;
};
