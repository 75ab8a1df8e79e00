#pragma once

#include <cstdint>

// Values of the IP stream settings that the receive and the transmit side share. Stored in the data
// model as their decimal numbers; any stored number may be carried.

// 1 multicast, 2 unicast.
enum IpStreamMode_e : uint32_t
{
    IP_STREAM_MODE_NONE = 0,
    IP_STREAM_MODE_MULTICAST = 1,
    IP_STREAM_MODE_UNICAST = 2,
};

// Destination filter of a receive stream, 1 to 5; the FPGA's code for each is the receive side's.
enum IpDestFilterMode_e : uint32_t
{
    IP_DEST_FILTER_MODE_NONE = 0,
    IP_DEST_FILTER_MODE_1 = 1,
    IP_DEST_FILTER_MODE_2 = 2,
    IP_DEST_FILTER_MODE_3 = 3,
    IP_DEST_FILTER_MODE_4 = 4,
    IP_DEST_FILTER_MODE_5 = 5,
};

// The IGMP version the kernel is forced to speak (0 lets it choose).
enum IgmpVersion_e : uint32_t
{
    IGMP_VERSION_AUTO = 0,
    IGMP_VERSION_1 = 1,
    IGMP_VERSION_2 = 2,
    IGMP_VERSION_3 = 3,
};
