#pragma once

#include <string>

#include "SimStreamSender.h"

// Where a simulated encoder's H.264/HEVC IP output sends: the video row of path 1 of IP output
// ".2" (".2.1.1.1") and the unit's output state, as the server keeps them in the board's saved
// values, and the source address of the row's connector from the board's network settings; the
// source port is the output's fixed 5004. The server programs these into the FPGA's transmit table
// through a mailbox whose entries it writes back to back, faster than any model polling the
// window could follow, so the simulated board reads them where the server keeps them.
namespace SimOutputSettings
{
constexpr const char* kSavedPath = "/var/config/zel/saved.json";
constexpr const char* kNetworkPath = "/etc/korvalen/network.json";
constexpr const char* kVideoRow = ".2.1.1.1";
constexpr uint16_t kSourcePort = 5004;

// The output as the files of `root` describe it; an output that cannot send (disabled, no
// destination, no source address) comes back with `enabled` false and `why` saying why.
CSimStreamSender::Output_t Read(const std::string& root, std::string& why);
}  // namespace SimOutputSettings
