// QW::Str::FromStr: numbers and truth words in texts from outside (client values, board and saved
// files) read into every width the code reads them into.

#include "FuzzSupport.h"
#include "Str.h"

#include <cstdint>

namespace
{
// As the project's enumerations are: with their underlying type fixed, so any number of that
// type is a value of theirs.
enum Mode_e : uint32_t
{
    MODE_A = 1,
    MODE_B = 2
};

// What a number reads back as once written is itself.
template <class T>
void RoundTrip(const std::string& text)
{
    T value{};
    QW::Str::FromStr(text, value);
    T again{};
    FUZZ_CHECK(QW::Str::FromStr(QW::Str::ToStr(value), again));
    FUZZ_CHECK(again == value);
}

template <class T>
void Read(const std::string& text)
{
    T value{};
    QW::Str::FromStr(text, value);
    QW::Str::ToStr(value);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = FuzzSupport::Text(data, size);
    RoundTrip<int8_t>(text);
    RoundTrip<uint8_t>(text);
    RoundTrip<int16_t>(text);
    RoundTrip<uint16_t>(text);
    RoundTrip<int32_t>(text);
    RoundTrip<uint32_t>(text);
    RoundTrip<int64_t>(text);
    RoundTrip<uint64_t>(text);
    RoundTrip<bool>(text);
    RoundTrip<Mode_e>(text);
    Read<float>(text);
    Read<double>(text);
    Read<long double>(text);
    QW::Str::ToStr(1.5, static_cast<int>(size % 40));
    return 0;
}
