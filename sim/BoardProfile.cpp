#include "BoardProfile.h"

#include <string>

namespace
{
// Hosts of the three subnets: .61 (the network service's default address) for an encoder, .62 for
// a decoder.
constexpr const char* kSubnets[3] = {"10.0.0.", "10.0.1.", "10.0.2."};
}  // namespace

bool BoardProfile::ForMode(const std::string& mode, BoardProfile& profile)
{
    BoardProfile made;
    std::string host;
    std::string macUnit;
    if (mode == "encoder")
    {
        made.unitMode = 2;
        made.image = "lite_transmit.bit";
        made.unitSerial = "KSIM-E-000001";
        made.boardSerial = "B0614E000001";
        host = "61";
        macUnit = "01";
    }
    else if (mode == "decoder")
    {
        made.unitMode = 1;
        made.image = "lite_receive.bit";
        made.unitSerial = "KSIM-D-000001";
        made.boardSerial = "B0614D000001";
        host = "62";
        macUnit = "02";
    }
    else
    {
        return false;
    }
    made.mode = mode;
    for (int port = 0; port < 3; ++port)
    {
        // Locally administered addresses, so they never clash with a real adapter's.
        made.macs[port] = "02:4b:56:00:" + macUnit + ":0" + std::to_string(port);
        made.addresses[port] = kSubnets[port] + host;
    }
    profile = made;
    return true;
}

std::map<std::string, std::string> BoardProfile::Substitutions(const std::string& root) const
{
    std::map<std::string, std::string> values = {
        {"ROOT", root},
        {"MODE", mode},
        {"UNIT_MODE", std::to_string(unitMode)},
        {"IMAGE", image},
        {"UNIT_SERIAL", unitSerial},
        {"BOARD_SERIAL", boardSerial},
    };
    for (int port = 0; port < 3; ++port)
    {
        const std::string n = std::to_string(port);
        values["MAC" + n] = macs[port];
        values["ADDRESS" + n] = addresses[port];
        values["GATEWAY" + n] = std::string(kSubnets[port]) + "1";
    }
    return values;
}
