#include "UsbIpControlMessage.h"

#include <algorithm>

#include "usbip_common.h"

namespace UsbIpControlMessage
{
namespace
{
constexpr std::string_view EXPORT_TOKEN = "export:";
}

std::string ExportOrHeartbeat(std::vector<std::string> busids)
{
    if (busids.empty())
    {
        return std::string(HEARTBEAT);
    }
    std::sort(busids.begin(), busids.end());
    std::string message;
    for (const std::string& busid : busids)
    {
        message.append("[").append(EXPORT_TOKEN).append(busid).append("]");
    }
    return message;
}

bool IsDisconnect(std::string_view message)
{
    return message == DISCONNECT;
}

Scan_t ScanExports(std::string_view message)
{
    Scan_t scan;
    size_t pos = 0;
    while (true)
    {
        const size_t token = message.find(EXPORT_TOKEN, pos);
        if (token == std::string_view::npos)
        {
            break;
        }
        const size_t start = token + EXPORT_TOKEN.size();
        const size_t end = message.find(']', start);
        if (end == std::string_view::npos)
        {
            break;
        }
        // The bus id goes into the import request and the vhci records, so only a well-formed one
        // is attached.
        std::string busid(message.substr(start, end - start));
        (usbip_busid_is_valid(busid) ? scan.busids : scan.rejected).push_back(std::move(busid));
        pos = end + 1;
    }
    return scan;
}
}  // namespace UsbIpControlMessage
