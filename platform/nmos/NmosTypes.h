#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "CIpAddress.h"

namespace Nmos
{
// The kind of a registration update.
enum Update_e : int32_t
{
    UPDATE_ADD = 0,
    UPDATE_REMOVE = 1,
    UPDATE_MODIFY = 2,
};

// A resource's tags: tag name -> its texts (one for most tags, one per row for the multi-valued).
using Tags_t = std::map<std::string, std::list<std::string>>;

// One transport leg of a sender or receiver. Copying copies every field, in this order.
struct ConnectionConfig_t
{
    uint8_t payloadType = 0;  // RTP payload type: 112 video, 97 audio, 98 data
    uint16_t groupPort = 0;   // 8000 for AV group 1, 8001 for AV group 2
    QW::CIpAddress destinationIp;  // 0.0.0.0
    uint16_t destinationPort = 0;
    uint8_t flag = 1;
    std::array<std::string, 9> texts{};

    bool operator==(const ConnectionConfig_t&) const = default;
};

// The node's IS-04 device. The id names it on the network (a UUID).
struct Device_t
{
    Tags_t tags;
    std::string model;
    std::string id;

    bool operator==(const Device_t&) const = default;
};

// What every sender and receiver record holds. The id names the resource within the node: the
// library keeps, replaces and withdraws a resource by it.
struct StreamResource_t
{
    std::string id;
    Tags_t tags;
    ConnectionConfig_t path1;
    ConnectionConfig_t path2;

    bool operator==(const StreamResource_t&) const = default;
};

struct VideoSender_t : StreamResource_t
{
};
struct AudioSender_t : StreamResource_t
{
};
struct AncSender_t : StreamResource_t
{
};
struct VideoReceiver_t : StreamResource_t
{
};
struct AudioReceiver_t : StreamResource_t
{
};
struct AncReceiver_t : StreamResource_t
{
};

// What every IS-11 input and output record holds, kept by its id like the stream resources.
struct Is11Port_t
{
    std::string id;
    std::string label;
    std::string edidFile;  // the EDID the port presents
    bool connected = false;

    bool operator==(const Is11Port_t&) const = default;
};

struct Input_t : Is11Port_t
{
};
struct Output_t : Is11Port_t
{
};
}  // namespace Nmos
