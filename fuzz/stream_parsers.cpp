// The media framework's H.264 and HEVC parsers on a received stream: the defragmenter gathers the
// fragments into access units, the data extractor reads their parameter sets and slice headers.
//
// Input: one byte whose low bit picks HEVC over H.264, one byte giving the fragment size (1 to
// 1021 bytes), then the stream. Promises checked: every unit begins with a start code and the
// units are pieces of the input in order, each frame type is one of the four, and every description
// reported has a picture size within the largest a level allows.

#include "FuzzSupport.h"
#include "VideoDataExtractor.h"
#include "VideoDefragmenter.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace
{
struct Chain_t
{
    std::unique_ptr<Vzm::VideoDefragmenter> defragmenter;
    std::unique_ptr<Vzm::VideoDataExtractor> extractor;
    std::string_view input;
    size_t searchFrom = 0;  // where the next unit's bytes may begin in the input
};

void CheckUnit(Chain_t& chain, const Vzm::VideoAccessUnit& unit)
{
    const uint8_t* data = unit.GetData();
    FUZZ_CHECK(unit.GetSize() >= 3);
    FUZZ_CHECK((data[0] == 0 && data[1] == 0 && data[2] == 1) ||
               (unit.GetSize() >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1));
    FUZZ_CHECK(unit.GetFrameType() >= 0 && unit.GetFrameType() <= 3);
    // The unit's bytes stand in the input, after those of the unit before.
    const size_t at = chain.input.find(std::string_view(reinterpret_cast<const char*>(data), unit.GetSize()),
                                       chain.searchFrom);
    FUZZ_CHECK(at != std::string_view::npos);
    chain.searchFrom = at + unit.GetSize();
}

void CheckInfo(const Vzm::VideoCodecInfo_t& info)
{
    FUZZ_CHECK(info.width > 0 && info.width <= 16888);
    FUZZ_CHECK(info.height > 0 && info.height <= 2 * 16888);
    FUZZ_CHECK(info.frameRateDen > 0);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (FuzzSupport::QuietLogs(), true);
    (void)quiet;
    if (size < 2)
        return 0;
    const bool hevc = data[0] & 1;
    const size_t fragment = 1 + size_t(data[1]) * 4;
    data += 2;
    size -= 2;

    Chain_t chain;
    chain.input = std::string_view(reinterpret_cast<const char*>(data), size);
    if (hevc)
    {
        chain.defragmenter = std::make_unique<Vzm::HevcDefragmenter>();
        chain.extractor = std::make_unique<Vzm::HevcDataExtractor>();
    }
    else
    {
        chain.defragmenter = std::make_unique<Vzm::AvcDefragmenter>();
        chain.extractor = std::make_unique<Vzm::AvcDataExtractor>();
    }
    chain.defragmenter->SubscribeAccessUnit(QW::CFunctor<void(const Vzm::AccessUnit&)>::FromCallable(
        [&](const Vzm::AccessUnit& unit) { chain.extractor->PutAccessUnit(unit); }));
    chain.extractor->SubscribeAccessUnit(QW::CFunctor<void(const Vzm::VideoAccessUnit&)>::FromCallable(
        [&](const Vzm::VideoAccessUnit& unit) { CheckUnit(chain, unit); }));
    chain.extractor->SubscribeCodecInfo(QW::CFunctor<void(const Vzm::VideoCodecInfo_t&)>::FromCallable(&CheckInfo));

    for (size_t at = 0; at < size; at += fragment)
    {
        // A copy of its own, so a read past the fragment is a finding.
        const size_t length = std::min(fragment, size - at);
        std::unique_ptr<uint8_t[]> copy(new uint8_t[length]);
        std::memcpy(copy.get(), data + at, length);
        chain.defragmenter->PutFragment(Vzm::Fragment(QW::CSlice<uint8_t>(copy.get(), length), Vzm::Pcr(at)));
    }
    chain.defragmenter->Flush();
    return 0;
}
