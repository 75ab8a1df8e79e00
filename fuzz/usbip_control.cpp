// The control channel's texts as they arrive from a peer: a chunk of up to 4096 bytes, which the
// importer scans for the bus ids to attach and the exporter checks for "disconnect".

#include <algorithm>

#include "FuzzSupport.h"
#include "UsbIpControlMessage.h"
#include "usbip_common.h"

using namespace UsbIpControlMessage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > MAX_MESSAGE)
    {
        return 0;  // a receive never hands on more
    }
    const std::string message(reinterpret_cast<const char*>(data), size);
    const Scan_t scan = ScanExports(message);
    size_t items = 0;
    for (const std::string& busid : scan.busids)
    {
        FUZZ_CHECK(usbip_busid_is_valid(busid));
        FUZZ_CHECK(message.find("export:" + busid + "]") != std::string::npos);
        ++items;
    }
    for (const std::string& text : scan.rejected)
    {
        FUZZ_CHECK(!usbip_busid_is_valid(text));
        ++items;
    }
    // Each item takes at least "export:]" of the message.
    FUZZ_CHECK(items * 8 <= size);
    // Announcing what was found and scanning that again gives the same bus ids, sorted.
    std::vector<std::string> sorted = scan.busids;
    std::sort(sorted.begin(), sorted.end());
    FUZZ_CHECK(ScanExports(ExportOrHeartbeat(scan.busids)).busids == sorted);
    FUZZ_CHECK(IsDisconnect(message) == (message == "disconnect"));
    return 0;
}
