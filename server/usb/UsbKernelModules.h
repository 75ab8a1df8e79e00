#pragma once

#include <string>

namespace log4cpp
{
class Category;
}

// Runs one of the fixed kernel module lines of USB over IP and the gadget bridge ("modprobe
// usbip-core", "modprobe -r usb_f_hid") through the shell. It has failed when the shell cannot run
// it, when it exits with a nonzero status or when a signal ends it; a failure is logged at error
// level as the line followed by " failed", and the caller's next line still runs.
void RunModuleLine(const std::string& line, log4cpp::Category& log);
