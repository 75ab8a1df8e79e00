#include "UsbIpModules.h"

#include <string>

#include "Process.h"

namespace UsbIpModules
{
namespace
{
const char* Driver(Side_e side)
{
    return side == Side_e::Exporter ? "usbip-host" : "vhci-hcd";
}

void Run(const std::string& line, log4cpp::Category& log)
{
    if (QW::Process::RunShellLine(line) != 0)
        log.error("%s failed", line.c_str());
}
}  // namespace

void Load(Side_e side, log4cpp::Category& log)
{
    Run("modprobe usbip-core", log);
    Run(std::string("modprobe ") + Driver(side), log);
}

void Unload(Side_e side, log4cpp::Category& log)
{
    Run(std::string("modprobe -r ") + Driver(side), log);
    Run("modprobe -r usbip-core", log);
}
}  // namespace UsbIpModules
