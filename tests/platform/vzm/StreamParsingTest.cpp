// The H.264 and HEVC defragmenters and data extractors on streams that Debian's ffmpeg makes,
// checked against ffprobe's reading of the same files, and on units that are not what they claim.

#include "BitrateCalculator.h"
#include "Clock.h"
#include "VideoDataExtractor.h"
#include "VideoDefragmenter.h"

#include "../../support/FfmpegStreams.h"
#include "../../support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using Info = Vzm::VideoCodecInfo_t;
// Feed cuts by this size unless told otherwise, and the time stamp checks divide by it, so both
// have to use one value: byte 2500 lies in fragment 2500 / 1008 = 2.
constexpr size_t FRAGMENT = 1008;

// A defragmenter feeding an extractor, and what came out of both.
struct Chain_t
{
    // The three callbacks capture `this`, so a Chain_t has to stay where it was built: after a
    // move they would still write to the old object. Data runs from Feed through the
    // defragmenter's callback into the extractor, whose callbacks fill units and infos.
    explicit Chain_t(bool hevc)
    {
        if (hevc)
        {
            defragmenter = std::make_unique<Vzm::HevcDefragmenter>();
            extractor = std::make_unique<Vzm::HevcDataExtractor>();
        }
        else
        {
            defragmenter = std::make_unique<Vzm::AvcDefragmenter>();
            extractor = std::make_unique<Vzm::AvcDataExtractor>();
        }
        defragmenter->SubscribeAccessUnit(QW::CFunctor<void(const Vzm::AccessUnit&)>::FromCallable(
            [this](const Vzm::AccessUnit& unit) { extractor->PutAccessUnit(unit); }));
        extractor->SubscribeAccessUnit(QW::CFunctor<void(const Vzm::VideoAccessUnit&)>::FromCallable(
            [this](const Vzm::VideoAccessUnit& unit) { units.push_back(unit); }));
        // units.size() at this moment is the description's place in the output: 0 means it came
        // before the first unit.
        extractor->SubscribeCodecInfo(QW::CFunctor<void(const Info&)>::FromCallable(
            [this](const Info& info) { infos.push_back({info, units.size()}); }));
    }

    // The bytes in fragments of `size`, fragment i stamped i.
    void Feed(const std::string& bytes, size_t size = FRAGMENT)
    {
        // The last fragment takes what is left: 2500 bytes in fragments of 1008 go out as 1008,
        // 1008 and 484 bytes, stamped 0, 1 and 2. An empty string feeds nothing.
        for (size_t at = 0; at < bytes.size(); at += size)
        {
            const size_t n = std::min(size, bytes.size() - at);
            defragmenter->PutFragment(Vzm::Fragment(
                QW::CSlice<uint8_t>(reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data() + at)), n),
                Vzm::Pcr(at / size)));
        }
    }

    // The units' bytes in the order they were reported. The result equals the input only if
    // nothing was dropped, doubled or moved.
    std::string Joined() const
    {
        std::string joined;
        for (const auto& unit : units)
            joined.append(reinterpret_cast<const char*>(unit.GetData()), unit.GetSize());
        return joined;
    }

    std::unique_ptr<Vzm::VideoDefragmenter> defragmenter;
    std::unique_ptr<Vzm::VideoDataExtractor> extractor;
    std::vector<Vzm::VideoAccessUnit> units;
    std::vector<std::pair<Info, size_t>> infos;  // each description and how many units came before it
};

class StreamParsing : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_Folder = new TestSupport::CTempFolder; }
    static void TearDownTestSuite()
    {
        delete s_Folder;
        s_Folder = nullptr;
    }

    // Static because the suite's set-up and tear-down are static functions. One folder serves the
    // tests of the suite; it is made before the first of them and deleted after the last.
    static TestSupport::CTempFolder* s_Folder;
};
TestSupport::CTempFolder* StreamParsing::s_Folder = nullptr;

TEST_F(StreamParsing, RealStreamsComeOutAsFfprobeReadsThem)
{
    // After the name come the codec (true for HEVC), the pixel format and the number of B-frames,
    // which the check on 'B' pictures below relies on. Only the interlaced recipe fills in the
    // fields after that.
    const TestSupport::StreamRecipe_t recipes[] = {
        {"avc-420-8-b.h264", false, "yuv420p", 3},
        {"avc-420-10.h264", false, "yuv420p10le", 0},
        {"avc-422-8-b.h264", false, "yuv422p", 2},
        {"avc-422-10.h264", false, "yuv422p10le", 0},
        {"avc-interlaced.h264", false, "yuv420p", 0, true, "1920x1080", 30},
        {"hevc-420-8-b.hevc", true, "yuv420p", 3},
        {"hevc-420-10.hevc", true, "yuv420p10le", 0},
        {"hevc-422-8.hevc", true, "yuv422p", 0},
        {"hevc-422-10-b.hevc", true, "yuv422p10le", 2},
    };
    for (const auto& recipe : recipes)
    {
        SCOPED_TRACE(recipe.name);
        const auto file = TestSupport::MakeStream(s_Folder->Path(), recipe);
        const auto probe = TestSupport::ProbeStream(file, s_Folder->Path());
        const std::string bytes = TestSupport::ReadWhole(file);

        Chain_t chain(recipe.hevc);
        chain.Feed(bytes);
        // No start code follows the last picture, so only the flush closes its unit. Without it
        // the joined bytes would end one picture early.
        chain.defragmenter->Flush();

        // Every byte in one unit per picture, each stamped with the fragment its start code ended in.
        ASSERT_EQ(chain.Joined(), bytes);
        ASSERT_EQ(int(chain.units.size()), probe.frames);
        size_t offset = 0;
        std::map<char, int> types;
        for (const auto& unit : chain.units)
        {
            // A third byte of 1 means the short start code 00 00 01, whose last byte is at offset
            // + 2; otherwise it is 00 00 00 01, ending at offset + 3. A unit at offset 1006 with
            // the long code ends it at byte 1009, and 1009 / 1008 = 1, so its stamp is 1 although
            // it begins in fragment 0.
            const size_t codeEnd = offset + (unit.GetData()[2] == 1 ? 2 : 3);
            EXPECT_EQ(unit.GetPts(), Vzm::Pcr(codeEnd / FRAGMENT)) << "unit at " << offset;
            offset += unit.GetSize();
            // The frame type is the index into the string: 1 counts as B, 2 as P and 3 as I. A
            // unit of type 0 is counted under '?', which makes the map differ from ffprobe's.
            ++types["?BPI"[unit.GetFrameType()]];
        }
        EXPECT_EQ(types, probe.pictTypes);
        EXPECT_EQ(chain.units.front().GetFrameType(), Vzm::VideoAccessUnit::FRAME_TYPE_I);
        EXPECT_EQ(types.count('B') != 0, recipe.bFrames > 0);

        // One description, before the first unit, which every unit carries.
        ASSERT_EQ(chain.infos.size(), 1u);
        EXPECT_EQ(chain.infos[0].second, 0u);
        const Info& info = chain.infos[0].first;
        EXPECT_EQ(info.codec, recipe.hevc ? Info::CODEC_HEVC : Info::CODEC_AVC);
        EXPECT_EQ(std::to_string(info.width), probe.stream.at("width"));
        // H.264 codes whole macroblocks of 16 lines, so 1080 lines are coded as 68 * 16 = 1088.
        // The height matches ffprobe's only if the cropping in the parameter set is applied.
        EXPECT_EQ(std::to_string(info.height), probe.stream.at("height")) << "cropped from 1088";
        EXPECT_EQ(TestSupport::FfprobeProfile(info.profile), probe.stream.at("profile"));
        EXPECT_EQ(TestSupport::FfprobeLevel(info.level, recipe.hevc), probe.stream.at("level"));
        // H.264 has no tiers, so its streams have to report none.
        EXPECT_EQ(info.tier, recipe.hevc ? Info::TIER_MAIN : Info::TIER_NONE);
        EXPECT_EQ(std::to_string(info.frameRateNum) + "/" + std::to_string(info.frameRateDen),
                  probe.stream.at("r_frame_rate"));
        EXPECT_EQ(TestSupport::FfprobePixFmt(info.pixelFormat.format), probe.stream.at("pix_fmt"));
        EXPECT_EQ(info.scanType, recipe.interlaced ? Vzm::PictureInfo_t::SCAN_TYPE_INTERLACED
                                                 : Vzm::PictureInfo_t::SCAN_TYPE_PROGRESSIVE)
            << probe.stream.at("field_order");
        EXPECT_EQ(chain.units.back().GetCodecInfo(), info);
    }
}

TEST_F(StreamParsing, FragmentsCutAnywhereGiveTheSameUnits)
{
    const auto file = TestSupport::MakeStream(s_Folder->Path(), {"hevc-420-8-b.hevc", true, "yuv420p", 3});
    const std::string bytes = TestSupport::ReadWhole(file);
    Chain_t whole(true);
    // The whole stream as a single fragment is the reference: no start code or header is split in
    // it.
    whole.Feed(bytes, bytes.size());
    whole.defragmenter->Flush();
    // Sizes 1 to 3 split every four-byte start code across fragments, so the search for it has to
    // carry its state from one fragment to the next.
    for (size_t size : {1u, 2u, 3u, 5u, 1007u, 65536u})
    {
        Chain_t cut(true);
        cut.Feed(bytes, size);
        cut.defragmenter->Flush();
        ASSERT_EQ(cut.units.size(), whole.units.size()) << size;
        // Only sizes are compared. The stamps count fragments, so they differ with the fragment
        // size.
        for (size_t i = 0; i < cut.units.size(); ++i)
            EXPECT_EQ(cut.units[i].GetSize(), whole.units[i].GetSize()) << size << " unit " << i;
        EXPECT_EQ(cut.infos.size(), 1u);
    }
}

// Start code, then NAL header bytes and payload.
std::string Nal(std::initializer_list<int> bytes)
{
    // A list of characters rather than a string literal, since a literal taken as a C string would
    // end at its first zero. The start code adds four bytes, so Nal({0x65, 0x88, 0x84}) is 7 bytes
    // long.
    std::string nal = {0, 0, 0, 1};
    for (int b : bytes)
        nal.push_back(char(b));
    return nal;
}

TEST_F(StreamParsing, DelimitersEndsAndPaddingMakeTheBoundaries)
{
    struct Case_t
    {
        const char* name;
        bool hevc;
        std::string stream;
        std::vector<size_t> sizes;  // the units reported before any flush
    };
    const std::string avcSlice = Nal({0x65, 0x88, 0x84});      // IDR, first_mb_in_slice 0
    // first_mb_in_slice is an Exp-Golomb code: the leading 1 bit of 0x88 reads as 0, while the
    // bits 010 that open 0x40 read as 1. That value alone tells a further slice from the start of
    // a new picture here.
    const std::string avcNext = Nal({0x41, 0x40, 0x84});       // non-IDR, first_mb_in_slice 1
    // The header has two bytes in HEVC, and the top bit of 0xAF is the flag for the first segment
    // of a picture.
    const std::string hevcSlice = Nal({0x26, 0x01, 0xAF, 0x11});  // IDR_W_RADL, first segment
    // Sizes include start codes. A delimiter of 6 bytes and a slice of 7 make 13; a slice and a
    // one-byte end unit make 7 + 5 = 12. In the last case 0x40, 0x09 is a parameter set of layer
    // 1, so it joins the slice before it: 8 + 6 = 14.
    const Case_t cases[] = {
        {"garbage before the first start code is dropped", false, "xyz" + avcSlice + avcSlice, {7}},
        {"a further slice of the picture stays in its unit", false, avcSlice + avcNext + avcSlice, {14}},
        {"an access unit delimiter begins a unit even before any slice", false,
         Nal({0x09, 0xF0}) + avcSlice + Nal({0x09, 0xF0}) + avcSlice, {13}},
        {"end of stream closes the unit at once and the zero padding after it goes", false,
         avcSlice + Nal({0x0B}) + std::string(6, '\0'), {12}},
        {"an end right after an end is a unit of its own", false, avcSlice + Nal({0x0A}) + Nal({0x0B}), {12, 5}},
        {"parameter sets after a slice begin the next unit", false, avcSlice + Nal({0x67, 0x42}) + avcSlice, {7}},
        {"HEVC: the first slice segment begins a unit", true, hevcSlice + hevcSlice, {8}},
        {"HEVC: end of sequence closes the unit", true, hevcSlice + Nal({0x48, 0x01}), {14}},
        {"HEVC: NAL units of other layers make no boundary", true, hevcSlice + Nal({0x40, 0x09}) + hevcSlice, {14}},
    };
    for (const auto& c : cases)
    {
        Chain_t chain(c.hevc);
        // Fed byte by byte and not flushed, so a unit shows up only if the stream itself closed
        // it. The trailing slice in most cases is there to close the one before it and is not
        // counted.
        chain.Feed(c.stream, 1);
        std::vector<size_t> sizes;
        for (const auto& unit : chain.units)
            sizes.push_back(unit.GetSize());
        EXPECT_EQ(sizes, c.sizes) << c.name;
    }
}

TEST_F(StreamParsing, MalformedParameterSetsAndSlicesAreSkippedAndTheGoodOnesStay)
{
    const auto file = TestSupport::MakeStream(s_Folder->Path(), {"avc-420-8-b.h264", false, "yuv420p", 3});
    const std::string good = TestSupport::ReadWhole(file);
    const std::string idr = Nal({0x65, 0x88, 0x84});
    struct Case_t
    {
        const char* name;
        std::string stream;
        size_t units;
        size_t infos;
    };
    // A unit is expected even where its parameter set or slice header cannot be read, since
    // cutting the stream does not depend on the description. In the last case the broken SPS and
    // the slice after it form the one unit beyond those of the good stream.
    const Case_t cases[] = {
        {"a cut-off SPS", Nal({0x67, 0x64, 0x00}) + idr, 1, 0},
        {"an Exp-Golomb code longer than 32 bits", Nal({0x67, 0x64, 0x00, 0x28, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00}) + idr,
         1, 0},
        {"a crop larger than the picture", Nal({0x67, 0x42, 0x00, 0x1E, 0xF4, 0x0B, 0x1F, 0xE0}) + idr, 1, 0},
        {"a slice header that stops short", Nal({0x65, 0x80}), 1, 0},
        {"a good stream, then a broken SPS: the description stays", good + Nal({0x67, 0x64}) + idr, 31, 1},
    };
    for (const auto& c : cases)
    {
        Chain_t chain(false);
        chain.Feed(c.stream);
        chain.defragmenter->Flush();
        EXPECT_EQ(chain.units.size(), c.units) << c.name;
        EXPECT_EQ(chain.infos.size(), c.infos) << c.name;
        if (c.infos == 1)
        {
            // The last unit came after the broken SPS, so its width shows that the earlier
            // description is still in use.
            EXPECT_EQ(chain.units.back().GetCodecInfo().width, 1920u) << c.name;
        }
    }
}

TEST(BitrateCalculator, RateOfTheBytesSinceTheLastReset)
{
    // With the clock under manual control the elapsed time is exact, and the rates can be compared
    // for equality.
    QW::Clock::CManualScope clock;
    Vzm::BitrateCalculator calculator;
    EXPECT_EQ(calculator.CalculateBitrate(), 0u) << "no time has passed";
    calculator.AddBytes(125000);
    QW::Clock::AdvanceMs(500);
    // 125000 bytes are 1000000 bits; over half a second that is 2000000 bits per second.
    EXPECT_EQ(calculator.CalculateBitrate(), 2000000u);
    calculator.Reset();
    calculator.AddBytes(1000);
    QW::Clock::AdvanceMs(1000);
    // Reset has to clear the bytes and restart the time: 1000 bytes in 1 s give 8000. Keeping
    // either the old bytes or the old 500 ms would change the result.
    EXPECT_EQ(calculator.CalculateBitrate(), 8000u);
    calculator.AddBytes(uint64_t(1) << 40);
    // About 2^40 bytes in one second are about 2^43 bits per second, far beyond 32 bits.
    EXPECT_GT(calculator.CalculateBitrate(), uint64_t(1) << 42) << "no overflow";
}
}  // namespace
