#pragma once

#include <log4cpp/Category.hh>

// The kernel modules of USB/IP: usbip-core and the driver of one side, usbip-host on the exporter
// and vhci-hcd on the importer. They are loaded core first and unloaded driver first, each by a
// fixed modprobe line; a failure is logged as an error in the category of the side that asked.
namespace UsbIpModules
{
enum class Side_e
{
    Exporter,
    Importer,
};

void Load(Side_e side, log4cpp::Category& log);
void Unload(Side_e side, log4cpp::Category& log);
}  // namespace UsbIpModules
