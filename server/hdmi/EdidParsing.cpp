// The identification the EDID list shows of each stored EDID. The list is built from store files
// without validation, so every read is bounded by what the data holds.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "EdidController.h"

namespace
{
constexpr size_t BLOCK_SIZE = 128;
constexpr size_t TWO_BLOCKS = 256;
constexpr size_t EXTENSION_COUNT = 126;
constexpr size_t DESCRIPTORS[] = {54, 72, 90, 108};
constexpr size_t DESCRIPTOR_SIZE = 18;
constexpr size_t DTD_OFFSET = BLOCK_SIZE + 2;
constexpr size_t EXTENSION_FLAGS = BLOCK_SIZE + 3;
constexpr size_t DATA_BLOCKS = BLOCK_SIZE + 4;
constexpr uint8_t BASIC_AUDIO = 0x40;
constexpr uint8_t TAG_AUDIO = 1;
constexpr uint8_t TAG_EXTENDED = 7;
constexpr uint8_t EXTENDED_HDR_STATIC = 6;
constexpr uint8_t EXTENDED_HDR_DYNAMIC = 7;
const std::string NONE = "--";
const std::string NON_HDR = "Non-HDR";

const std::map<EdidController::AudioFormatDescriptor_e, std::string>& AudioFormatNames()
{
    static const std::map<EdidController::AudioFormatDescriptor_e, std::string> names = {
        {EdidController::AUDIO_FORMAT_LPCM, "LPCM"},
        {EdidController::AUDIO_FORMAT_AC3, "AC3"},
        {EdidController::AUDIO_FORMAT_MPEG1, "MPEG1"},
        {EdidController::AUDIO_FORMAT_MP3, "MP3"},
        {EdidController::AUDIO_FORMAT_MPEG2, "MPEG2"},
        {EdidController::AUDIO_FORMAT_AAC, "AAC"},
        {EdidController::AUDIO_FORMAT_DTS, "DTS"},
        {EdidController::AUDIO_FORMAT_ATRAC, "ATRAC"},
        {EdidController::AUDIO_FORMAT_ONE_BIT_AUDIO, "ONE-BIT-AUDIO"},
        {EdidController::AUDIO_FORMAT_EAC3, "EAC3"},
        {EdidController::AUDIO_FORMAT_DTS_HD, "DTS-HD"},
        {EdidController::AUDIO_FORMAT_MAT, "MAT"},
        {EdidController::AUDIO_FORMAT_DST, "DST"},
        {EdidController::AUDIO_FORMAT_WMA_PRO, "WMA-PRO"},
    };
    return names;
}

bool HasBaseBlock(const EdidController::Bytes_t& edid)
{
    return edid.Length() >= BLOCK_SIZE;
}

// The first of the four base-block descriptors that the test accepts, or none.
template <class Test>
const uint8_t* FindDescriptor(const EdidController::Bytes_t& edid, Test test)
{
    if (!HasBaseBlock(edid))
    {
        return nullptr;
    }
    for (size_t q : DESCRIPTORS)
    {
        if (test(edid.Data() + q))
        {
            return edid.Data() + q;
        }
    }
    return nullptr;
}

// Walks the extension's data block collection, handing each block's tag, length and position
// to the visitor until it returns true; the walk stops at the collection's end, at the end of
// the second block, or where the data ends.
template <class Visit>
void WalkDataBlocks(const EdidController::Bytes_t& edid, Visit visit)
{
    const size_t limit = std::min(edid.Length(), TWO_BLOCKS);
    if (limit <= DTD_OFFSET)
    {
        return;
    }
    const size_t end = std::min<size_t>(BLOCK_SIZE + edid[DTD_OFFSET], limit);
    for (size_t p = DATA_BLOCKS; p < end;)
    {
        const uint8_t tag = edid[p] >> 5;
        const size_t length = edid[p] & 0x1F;
        if (visit(tag, length, p))
        {
            return;
        }
        p += length + 1;
    }
}
}  // namespace

EdidController::EdidInfo_t EdidController::GetInfoFromEdid(const Bytes_t& edid)
{
    if (edid.Length() != BLOCK_SIZE && edid.Length() != TWO_BLOCKS)
    {
        log4cpp::Category::getInstance("kvz.edidController")
            .error("%s() Edid block size invalid, cannot parse it", "GetInfoFromEdid");
        return {NONE, NONE, NONE, NONE, NONE, NONE};
    }
    EdidInfo_t info{GetManufacturerName(edid), GetProductCode(edid), GetNativeFormat(edid),
                    NONE, GetProductName(edid), NON_HDR};
    if (edid[EXTENSION_COUNT] != 0 && edid.Length() == TWO_BLOCKS)
    {
        info.audioInfo = GetAudioInfo(edid);
        info.hdrSupport = GetHdrSupport(edid);
    }
    return info;
}

std::string EdidController::GetManufacturerName(const Bytes_t& edid)
{
    if (!HasBaseBlock(edid))
    {
        return NONE;
    }
    const uint8_t high = edid[8];
    const uint8_t low = edid[9];
    return {static_cast<char>(0x40 + ((high >> 2) & 0x1F)),
            static_cast<char>(0x40 + (((high & 0x03) << 3) | (low >> 5))),
            static_cast<char>(0x40 + (low & 0x1F))};
}

std::string EdidController::GetProductCode(const Bytes_t& edid)
{
    if (!HasBaseBlock(edid))
    {
        return NONE;
    }
    char text[5];
    std::snprintf(text, sizeof text, "%02X%02X", edid[11], edid[10]);
    return text;
}

std::string EdidController::GetProductName(const Bytes_t& edid)
{
    const uint8_t* descriptor = FindDescriptor(edid, [](const uint8_t* d) {
        return d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 0xFC && d[4] == 0;
    });
    if (descriptor == nullptr)
    {
        return NONE;
    }
    std::string name(reinterpret_cast<const char*>(descriptor + 5), DESCRIPTOR_SIZE - 5);
    const size_t lineFeed = name.rfind('\n');
    if (lineFeed != std::string::npos)
    {
        name.resize(lineFeed);
    }
    return name;
}

std::string EdidController::GetNativeFormat(const Bytes_t& edid)
{
    const uint8_t* d =
        FindDescriptor(edid, [](const uint8_t* d) { return d[0] != 0 || d[1] != 0 || d[2] != 0; });
    if (d == nullptr)
    {
        return NONE;
    }
    const unsigned pixelClock = d[0] + 256u * d[1];
    const unsigned hActive = d[2] + 256u * (d[4] >> 4);
    const unsigned hBlank = d[3] + 256u * (d[4] & 0x0F);
    const unsigned vActive = d[5] + 256u * (d[7] >> 4);
    const unsigned vBlank = d[6] + 256u * (d[7] & 0x0F);
    // A timing without totals has no rate rather than a division by zero.
    uint8_t rate = 0;
    if (hActive + hBlank != 0 && vActive + vBlank != 0)
    {
        const double hz = static_cast<double>(pixelClock) * 10000 / (hActive + hBlank) / (vActive + vBlank);
        rate = static_cast<uint8_t>(static_cast<unsigned long>(std::round(hz)) & 0xFF);
    }
    const char scan = (d[17] & 0x80) ? 'i' : 'p';
    return std::to_string(hActive) + "x" + std::to_string(vActive) + scan + " " + std::to_string(rate) + "Hz";
}

std::string EdidController::GetAudioInfo(const Bytes_t& edid)
{
    std::string result;
    const size_t limit = std::min(edid.Length(), TWO_BLOCKS);
    WalkDataBlocks(edid, [&](uint8_t tag, size_t length, size_t p) {
        if (tag != TAG_AUDIO)
        {
            return false;
        }
        // The first audio block decides; an empty one (or one cut off) leaves the fallback.
        if (length != 0 && p + 1 < limit)
        {
            const uint8_t sad = edid[p + 1];
            const auto code = static_cast<AudioFormatDescriptor_e>((sad >> 3) & 0x0F);
            const auto name = AudioFormatNames().find(code);
            result = (name != AudioFormatNames().end() ? name->second : "Unknown") + " " +
                     std::to_string((sad & 0x07) + 1) + "ch";
        }
        return true;
    });
    if (!result.empty())
    {
        return result;
    }
    if (edid.Length() > EXTENSION_FLAGS && (edid[EXTENSION_FLAGS] & BASIC_AUDIO))
    {
        return "LPCM 2ch";
    }
    return NONE;
}

std::string EdidController::GetHdrSupport(const Bytes_t& edid)
{
    const size_t limit = std::min(edid.Length(), TWO_BLOCKS);
    bool hdr = false;
    WalkDataBlocks(edid, [&](uint8_t tag, size_t length, size_t p) {
        if (tag == TAG_EXTENDED && length != 0 && p + 1 < limit)
        {
            hdr = edid[p + 1] == EXTENDED_HDR_STATIC || edid[p + 1] == EXTENDED_HDR_DYNAMIC;
        }
        return hdr;
    });
    return hdr ? "HDR" : NON_HDR;
}

bool EdidController::IsFileExtensionBin(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && dot + 1 < name.size() && name.compare(dot, std::string::npos, ".bin") == 0;
}
