// QW::CTarBall: uploaded archives (firmware packages and the like) in plain, GNU and pax form, with
// long names and members cut short, read whole, member by member and as the list an extraction sees.

#include "CTarBall.h"
#include "FuzzSupport.h"

#include <cstring>
#include <vector>

namespace
{
constexpr const char* ARCHIVE = "/fuzz/upload.tar";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::Put(ARCHIVE, FuzzSupport::Text(data, size));
    QW::CTarBall tar(QW::Path::Resolve(ARCHIVE));
    const bool ok = tar.IsFileOk();
    // The first header's own name (as far as it goes), then names archives of ours hold.
    std::string first;
    if (size > 0)
    {
        const size_t n = std::min<size_t>(size, 100);
        const auto* end = static_cast<const uint8_t*>(std::memchr(data, '\0', n));
        first.assign(reinterpret_cast<const char*>(data), end ? static_cast<size_t>(end - data) : n);
    }
    for (const std::string& name : {first, std::string("version"), std::string("./manifest.json")})
    {
        const QW::CSlice<unsigned char> found = tar.Find(name, 4096);
        FUZZ_CHECK(!found.HasBuffer() || ok);  // nothing comes out of an archive that is not readable
        FUZZ_CHECK(found.Length() <= 4096);
        FUZZ_CHECK(found.Length() <= size);
        size_t streamed = 0;
        const bool read = tar.ReadMember(name, [&](const unsigned char*, size_t n) {
            streamed += n;
            return true;
        });
        FUZZ_CHECK(!read || ok);
        FUZZ_CHECK(!found.HasBuffer() || (read && streamed == found.Length()));
    }
    // The member list as an extraction sees it; plain input lists exactly when it is readable.
    std::vector<QW::CTarBall::Entry> entries;
    const bool listed = tar.List(entries, 1000);
    FUZZ_CHECK(listed || entries.empty());
    if (size < 2 || data[0] != 0x1f || data[1] != 0x8b)
        FUZZ_CHECK(!listed || ok);
    return 0;
}
