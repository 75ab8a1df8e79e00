#include "UsbIpModules.h"

#include <string>

#include "UsbKernelModules.h"

namespace UsbIpModules
{
namespace
{
const char* Driver(Side_e side)
{
    return side == Side_e::Exporter ? "usbip-host" : "vhci-hcd";
}
}  // namespace

void Load(Side_e side, log4cpp::Category& log)
{
    RunModuleLine("modprobe usbip-core", log);
    RunModuleLine(std::string("modprobe ") + Driver(side), log);
}

void Unload(Side_e side, log4cpp::Category& log)
{
    RunModuleLine(std::string("modprobe -r ") + Driver(side), log);
    RunModuleLine("modprobe -r usbip-core", log);
}
}  // namespace UsbIpModules
