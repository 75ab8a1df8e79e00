// Where the simulated board's H.264/HEVC output sends (SimOutputSettings): the board's saved
// values and network settings, as the server and a user leave them.
//
// Input: the saved-values file, then the network settings (an empty part: no file). Promises
// checked: an output that sends has a source, a destination and a port, and one that does not
// says why.

#include "FuzzSupport.h"
#include "Path.h"
#include "SimOutputSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> parts = FuzzSupport::Parts(data, size, 2);
    FuzzSupport::PutOrRemove(SimOutputSettings::kSavedPath, parts[0]);
    FuzzSupport::PutOrRemove(SimOutputSettings::kNetworkPath, parts.size() > 1 ? parts[1] : "");
    std::string why;
    const CSimStreamSender::Output_t output = SimOutputSettings::Read(FuzzSupport::Root().Folder(), why);
    if (output.enabled)
        FUZZ_CHECK(why.empty() && output.source != 0 && output.destination != 0 &&
                   output.destinationPort != 0);
    else
        FUZZ_CHECK(!why.empty());
    return 0;
}
