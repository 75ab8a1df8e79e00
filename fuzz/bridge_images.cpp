// DataConvertor: the bridge-chip vendor's files that the receiver's updates convert, an Intel HEX
// firmware (HexToBin) and a hex-text OSD file (TxtToBin). The input is the HEX file, then the
// text file.

#include <sys/stat.h>

#include <cstdio>

#include "DataConvertor.h"
#include "FuzzSupport.h"

namespace
{
constexpr const char* HEX = "/srv/lontium/firmware.hex";
constexpr const char* TEXT = "/srv/lontium/osd/FontData.txt";
constexpr const char* IMAGE = "/tmp/lt8668sx.bin";

// The size of the image written, -1 when there is no file.
long ImageSize()
{
    struct stat st{};
    return ::stat(FuzzSupport::Root()(IMAGE).c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The converter prints a line for every file; millions of runs make millions of them.
    static const bool ready = [] {
        std::filesystem::create_directories(FuzzSupport::Root()("/tmp"));
        return std::freopen("/dev/null", "w", stdout) != nullptr;
    }();
    (void)ready;
    const auto parts = FuzzSupport::Parts(data, size, 2);
    const DataConvertor convertor;

    FuzzSupport::Put(HEX, parts[0]);
    const int image = convertor.HexToBin(HEX, IMAGE);
    FUZZ_CHECK(image >= -2);
    if (image >= 0)
    {
        // The image is what was written, and 16-bit addresses bound it.
        FUZZ_CHECK(ImageSize() == image);
        FUZZ_CHECK(static_cast<size_t>(image) <= DataConvertor::MAX_HEX_IMAGE);
    }

    const std::string& text = parts.size() > 1 ? parts[1] : parts[0];
    FuzzSupport::Put(TEXT, text);
    for (const bool dropLast : {false, true})
    {
        const int bytes = convertor.TxtToBin(TEXT, IMAGE, dropLast);
        FUZZ_CHECK(bytes >= 0);
        FUZZ_CHECK(ImageSize() == bytes);
        // Two characters a byte, and one byte for the text's end unless it is dropped.
        FUZZ_CHECK(static_cast<size_t>(bytes) <= text.size() / 2 + (dropLast ? 0 : 1));
    }
    return 0;
}
