/*
 * Turns the mode word into the identity of one simulated unit, then that identity into placeholder
 * values for the board's templates. ForMode has to run first, because Substitutions reads the
 * fields it filled in; both take port addresses from the same three subnet prefixes.
 */
#include "BoardProfile.h"

#include <string>

namespace
{
// Hosts of the three subnets: .61 (the network service's default address) for an encoder, .62 for
// a decoder.
constexpr const char* kSubnets[3] = {"10.0.0.", "10.0.1.", "10.0.2."};
}  // namespace

// The profile is built aside and assigned whole, so an unknown mode leaves the caller's object
// untouched. The assignment also resets dante to false, so set that flag after this call.
bool BoardProfile::ForMode(const std::string& mode, BoardProfile& profile)
{
    struct Unit
    {
        const char* mode;
        const char* named;
        unsigned unitMode;
        const char* image;
        const char* unitSerial;
        const char* boardSerial;
        const char* host;     // last number of each port's address
        const char* macUnit;  // fifth octet of each port's MAC address
    };
    static const Unit kUnits[] = {
        {"encoder", "an encoder", 2, "lite_transmit.bit", "KSIM-E-000001", "B0614E000001", "61", "01"},
        {"decoder", "a decoder", 1, "lite_receive.bit", "KSIM-D-000001", "B0614D000001", "62", "02"},
    };
    for (const Unit& unit : kUnits)
    {
        if (mode != unit.mode)
            continue;
        BoardProfile made;
        made.mode = unit.mode;
        made.named = unit.named;
        made.unitMode = unit.unitMode;
        made.image = unit.image;
        made.unitSerial = unit.unitSerial;
        made.boardSerial = unit.boardSerial;
        for (int port = 0; port < 3; ++port)
        {
            // Locally administered addresses, so they never clash with a real adapter's.
            made.macs[port] = std::string("02:4b:56:00:") + unit.macUnit + ":0" + std::to_string(port);
            made.addresses[port] = kSubnets[port] + std::string(unit.host);
        }
        profile = made;
        return true;
    }
    return false;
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
        {"DANTE_SUPPORT", dante ? "Supported" : "Unsupported"},
    };
    for (int port = 0; port < 3; ++port)
    {
        const std::string n = std::to_string(port);
        values["MAC" + n] = macs[port];
        values["ADDRESS" + n] = addresses[port];
        // The gateway is host 1 of the port's own subnet, so port 2 gets 10.0.2.1.
        values["GATEWAY" + n] = std::string(kSubnets[port]) + "1";
    }
    return values;
}
