// The HDMI components' readings of client texts: a raw CEC command ("40:04"), and the value text
// of a change event (a number, or "true"/"false" in any case).

#include <cctype>
#include <string>

#include "FuzzSupport.h"
#include "HdmiOutput.h"
#include "HdmiValueText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = FuzzSupport::Text(data, size);
    // One byte for every three characters begun, each a hex number there or the byte before.
    const std::vector<uint8_t> frame = HdmiOutput::ParseCecCommand(text);
    FUZZ_CHECK(frame.size() == (text.size() + 2) / 3);
    for (size_t i = 0; i < frame.size(); ++i)
    {
        // Two hex digits that end there are that byte.
        const auto hex = [&](size_t at)
        { return at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at])); };
        const std::string digits = text.substr(3 * i, 2);
        if (hex(3 * i) && hex(3 * i + 1) && !hex(3 * i + 2))
        {
            FUZZ_CHECK(frame[i] == static_cast<uint8_t>(std::stoul(digits, nullptr, 16)));
        }
    }
    // A plain decimal text reads as its number.
    const uint32_t value = HdmiValueText::Parse(text);
    if (!text.empty() && text.size() < 10 && text.find_first_not_of("0123456789") == std::string::npos &&
        (text.size() == 1 || text[0] != '0'))
    {
        FUZZ_CHECK(value == static_cast<uint32_t>(std::stoul(text)));
    }
    return 0;
}
