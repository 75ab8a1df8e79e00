// DanteDep's rewrite of the Dante module's capability file, which the module itself writes: the
// device-name prefix and the first network interface are set where the file has them, and every
// other part of the file is written back as read. A file that cannot be read is left as it was.
//
// Input: the capability file's bytes.

#include "CParam.h"
#include "DanteDep.h"
#include "FuzzSupport.h"

#include <fstream>
#include <sstream>

namespace
{
std::string FileBytes()
{
    std::ifstream in(FuzzSupport::Root()(DanteDep::CAPABILITY_FILE), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes = FuzzSupport::Text(data, size);
    FuzzSupport::Put(DanteDep::CAPABILITY_FILE, bytes);
    ZEL::CParam before;
    const bool readable = before.DeserializeFile(DanteDep::CAPABILITY_FILE);

    DanteDep dep;
    const bool written = dep.UpdateConfigFile({"Fuzz", "eth1"});
    FUZZ_CHECK(written == readable);
    if (!written)
    {
        FUZZ_CHECK(FileBytes() == bytes);
        return 0;
    }

    ZEL::CParam after;
    FUZZ_CHECK(after.DeserializeFile(DanteDep::CAPABILITY_FILE));
    const ZEL::CParam& read = before;
    const bool hasPrefix = read["product"].KeyExists("devicePrefix");
    const ZEL::CParam& interfaces = read["network"]["interfaces"];
    const bool hasInterface = read["network"].KeyExists("interfaces") && interfaces.IsArray() && interfaces.Length() > 0;
    if (hasPrefix)
    {
        FUZZ_CHECK(after["product"]["devicePrefix"].ToString("") == "Fuzz");
        after["product"]["devicePrefix"].Assign(read["product"]["devicePrefix"]);
    }
    if (hasInterface)
    {
        FUZZ_CHECK(after["network"]["interfaces"][size_t(0)].ToString("") == "eth1");
        after["network"]["interfaces"][size_t(0)].Assign(interfaces[size_t(0)]);
    }
    // With the two settings put back, the file is what was read.
    FUZZ_CHECK(after.Serialize() == before.Serialize());
    return 0;
}
