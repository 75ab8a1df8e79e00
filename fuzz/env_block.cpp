// QW::CEnvBlock: "key=value" files such as the installed software's version file.

#include "CEnvBlock.h"
#include "FuzzSupport.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The parser gets a buffer of exactly the input's length, so a read past its end is seen.
    std::vector<unsigned char> bytes(data, data + size);
    const QW::CEnvBlock block(
        QW::CSlice<unsigned char>(bytes.empty() ? nullptr : bytes.data(), bytes.size()));
    FUZZ_CHECK(block.IsLoaded() == !bytes.empty());
    for (const char* key : {"productId", "version", "korvalenDir", ""})
    {
        const std::string value = block.GetValue(key, "\x01");
        FUZZ_CHECK(value.find('\n') == std::string::npos);  // a value is one line
    }
    // The key of the first line, whatever it is, reads back the same way as the others.
    const std::string text(bytes.begin(), bytes.end());
    const size_t equals = text.find('=');
    if (equals != std::string::npos && text.find('\n') > equals)
    {
        block.GetValue(text.substr(0, equals), "");
    }
    return 0;
}
