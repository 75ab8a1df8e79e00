#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The text conversation a decoder's exporter and its encoder's importer keep beside the USB/IP
// traffic: the exporter announces the bus ids that are ready for import, both sides send a
// heartbeat as a life sign, and the importer can send an exporter away. There is no framing: each
// chunk read (at most MAX_MESSAGE bytes) is one message.
namespace UsbIpControlMessage
{
// The importer listens, the exporter connects.
constexpr uint16_t PORT = 65128;
constexpr size_t MAX_MESSAGE = 4096;

constexpr std::string_view HEARTBEAT = "[hbeat]";
// Sent by the importer to an exporter it drops for a newcomer; recognised only as a whole chunk.
constexpr std::string_view DISCONNECT = "disconnect";

// "[export:<bus id>]" for each of busids in ascending byte order, concatenated; the heartbeat when
// busids is empty.
std::string ExportOrHeartbeat(std::vector<std::string> busids);

bool IsDisconnect(std::string_view message);

struct Scan_t
{
    // Bus ids to attach, in the order the message gives them.
    std::vector<std::string> busids;
    // Texts between "export:" and "]" that are no device's bus id; nothing is attached for them.
    std::vector<std::string> rejected;
};

// The importer's reading of one message: every "export:" up to the next "]" names a bus id, the
// scan going on after that "]"; it ends at an "export:" with no "]" after it. Other text is only a
// life sign.
Scan_t ScanExports(std::string_view message);
}  // namespace UsbIpControlMessage
