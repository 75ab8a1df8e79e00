/*
 * Builds the stream sender's output settings from two JSON files under `root`, the saved settings
 * and the network configuration. Read checks the on/off states, destination, port and source
 * address in that order and returns at the first that fails, with the reason in `why`. `enabled`
 * is set only after all of them pass, so an output returned early may already hold some fields.
 */
#include "SimOutputSettings.h"

#include <arpa/inet.h>

#include <fstream>

#include <nlohmann/json.hpp>

namespace
{
using json = nlohmann::json;

// A file that cannot be opened gives a null value and malformed text a discarded one, without an
// exception. Neither is an object, so the callers' is_object checks handle both.
json Load(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        return json();
    return json::parse(file, nullptr, false);
}

// The saved value of `label` at `instance`, or `fallback` (the schema's default).
std::string Saved(const json& saved, const char* label, const char* instance, const std::string& fallback)
{
    if (!saved.is_object())
        return fallback;
    const auto values = saved.find("values");
    if (values == saved.end() || !values->is_object())
        return fallback;
    const auto column = values->find(label);
    if (column == values->end() || !column->is_object())
        return fallback;
    const auto value = column->find(instance);
    // Only strings count: a port saved as the number 5006 gives the fallback, the string "5006" is
    // used.
    return value != column->end() && value->is_string() ? value->get<std::string>() : fallback;
}

bool ParseAddress(const std::string& text, uint32_t& host)
{
    in_addr address{};
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1)
        return false;
    // Stored in host byte order, with the address's first number in the top byte.
    host = ntohl(address.s_addr);
    return true;
}

bool ParsePort(const std::string& text, uint16_t& port)
{
    // At most five digits keeps stoul from overflowing or throwing; 99999 passes here and is
    // refused by the range check. `port` is unchanged on failure.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long value = std::stoul(text);
    if (value == 0 || value > 65535)
        return false;
    port = uint16_t(value);
    return true;
}
}  // namespace

CSimStreamSender::Output_t SimOutputSettings::Read(const std::string& root, std::string& why)
{
    CSimStreamSender::Output_t output;
    const json saved = Load(root + kSavedPath);
    // Both states must be "1", and one that was never saved counts as on.
    if (Saved(saved, "outputState", ".0", "1") != "1" ||
        Saved(saved, "ipmxoutputState", kVideoRow, "1") != "1")
    {
        why = "the output is disabled";
        return output;
    }
    const std::string destination = Saved(saved, "ipmxoutputDestinationIpAddress", kVideoRow, "");
    // The all-zero address parses but cannot be a destination, so it is refused as well.
    if (!ParseAddress(destination, output.destination) || output.destination == 0)
    {
        why = "no destination address";
        return output;
    }
    if (!ParsePort(Saved(saved, "ipmxoutputDestinationPort", kVideoRow, "5004"), output.destinationPort))
    {
        why = "no destination port";
        return output;
    }
    const std::string connector = Saved(saved, "ipmxoutputConnector", kVideoRow, "1");
    const char* interface = connector == "1"   ? "eth0"
                            : connector == "2" ? "eth1"
                            : connector == "3" ? "eth2"
                                               : "";
    const json network = Load(root + kNetworkPath);
    std::string source;
    // Each contains comes before its lookup, because operator[] on a const json must not be given
    // a missing key.
    if (network.is_object() && network.contains("interfaces") && network["interfaces"].is_object() &&
        network["interfaces"].contains(interface) && network["interfaces"][interface].is_object())
    {
        const json& nic = network["interfaces"][interface];
        if (nic.contains("address") && nic["address"].is_string())
            source = nic["address"].get<std::string>();
    }
    if (!ParseAddress(source, output.source) || output.source == 0)
    {
        why = std::string("no source address on ") + (*interface ? interface : "the connector");
        return output;
    }
    output.sourcePort = kSourcePort;
    output.enabled = true;
    why.clear();
    return output;
}
