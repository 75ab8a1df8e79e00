// What CImageUpdate reads of an update image before it installs one: the member list of the
// image archive (plain or gzip-compressed tar) with its names and link targets, and the md5s list
// that the archive brings along.

#include "CImageUpdate.h"
#include "CTarBall.h"
#include "FuzzSupport.h"

namespace
{
constexpr const char* ARCHIVE = "/fuzz/image.tgz";
constexpr const char* LIST = "/fuzz/rfs/md5s";
const std::string FOLDER = "korvalen-2.0.0";

bool Within(const std::string& name)
{
    std::string path = name;
    while (path.rfind("./", 0) == 0)
        path.erase(0, 2);
    return path == "md5s" || path == FOLDER || path.rfind(FOLDER + "/", 0) == 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> parts = FuzzSupport::Parts(data, size, 2);
    FuzzSupport::Put(ARCHIVE, parts[0]);
    std::vector<QW::CTarBall::Entry> entries;
    if (QW::CTarBall(ARCHIVE).List(entries, 1000))
    {
        FUZZ_CHECK(entries.size() <= 1000);
        std::string error;
        if (CImageUpdate::CheckImageArchiveMembers(entries, FOLDER, error))
        {
            FUZZ_CHECK(error.empty());
            for (const QW::CTarBall::Entry& entry : entries)
            {
                FUZZ_CHECK(Within(entry.name));
                FUZZ_CHECK(("/" + entry.name + "/").find("/../") == std::string::npos);
            }
        }
        else
            FUZZ_CHECK(!error.empty());
    }
    else
        FUZZ_CHECK(entries.empty());
    if (parts.size() > 1)
    {
        FuzzSupport::Put(LIST, parts[1]);
        CImageUpdate::ValidateMd5sFile(LIST, "/fuzz/rfs/");
    }
    return 0;
}
