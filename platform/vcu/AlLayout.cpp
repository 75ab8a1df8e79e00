/*
 * Answers layout questions about raw pictures: pitches, plane sizes, plane lists and format codes.
 * A constant table holds one row per supported FourCC, and lookups by FourCC share a linear search
 * whose miss turns into zero, or CHROMA_MONO for the chroma mode. To size a picture, a caller
 * takes the luma pitch, derives the chroma pitch from it, then multiplies each by its plane's
 * rows. No mutable state is kept, and storage mode queries answer raster whatever the format.
 */
#include "AlLayout.h"

#include <algorithm>

namespace
{
constexpr uint32_t NV12 = AL_FOURCC('N', 'V', '1', '2');
constexpr uint32_t NV16 = AL_FOURCC('N', 'V', '1', '6');
constexpr uint32_t P010 = AL_FOURCC('P', '0', '1', '0');
constexpr uint32_t P210 = AL_FOURCC('P', '2', '1', '0');
constexpr uint32_t XV15 = AL_FOURCC('X', 'V', '1', '5');
constexpr uint32_t XV20 = AL_FOURCC('X', 'V', '2', '0');
constexpr uint32_t I420 = AL_FOURCC('I', '4', '2', '0');
constexpr uint32_t I422 = AL_FOURCC('I', '4', '2', '2');
constexpr uint32_t I0AL = AL_FOURCC('I', '0', 'A', 'L');
constexpr uint32_t I2AL = AL_FOURCC('I', '2', 'A', 'L');

struct Layout_t
{
    uint32_t fourCC;
    e_ChromaMode chroma;
    uint8_t bitDepth;
    // Matters for 10-bit rows only: true spends two bytes on a sample, false packs three samples
    // into four bytes.
    bool msb;
    // 3 means one interleaved chroma plane after luma, 1 means separate U and V planes.
    int chromaOrder;
};

constexpr Layout_t LAYOUTS[] = {
    {NV12, CHROMA_4_2_0, 8, false, 3},  {NV16, CHROMA_4_2_2, 8, false, 3},  {P010, CHROMA_4_2_0, 10, true, 3},
    {P210, CHROMA_4_2_2, 10, true, 3},  {XV15, CHROMA_4_2_0, 10, false, 3}, {XV20, CHROMA_4_2_2, 10, false, 3},
    {I420, CHROMA_4_2_0, 8, false, 1},  {I422, CHROMA_4_2_2, 8, false, 1},  {I0AL, CHROMA_4_2_0, 10, true, 1},
    {I2AL, CHROMA_4_2_2, 10, true, 1},
};

const Layout_t* Find(uint32_t fourCC)
{
    for (const Layout_t& layout : LAYOUTS)
        if (layout.fourCC == fourCC)
            return &layout;
    return nullptr;
}

int32_t Align32(int64_t bytes)
{
    return int32_t((bytes + 31) / 32 * 32);
}
}  // namespace

AL_EFbStorageMode AL_GetSrcStorageMode(uint32_t)
{
    return AL_FB_RASTER;
}

bool AL_IsSrcCompressed(uint32_t)
{
    return false;
}

AL_TPicFormat AL_EncGetSrcPicFormat(e_ChromaMode chroma, uint8_t bitDepth, AL_EFbStorageMode storage, bool)
{
    return {chroma, bitDepth, storage, false};
}

AL_TPicFormat AL_GetDecPicFormat(e_ChromaMode chroma, uint8_t bitDepth, AL_EFbStorageMode storage, bool)
{
    return {chroma, bitDepth, storage, false};
}

uint32_t AL_GetFourCC(AL_TPicFormat format)
{
    // Planar rows are skipped, so I420 or I0AL is never the answer. bMSB picks between P010 and
    // XV15 at 10 bits but is ignored at 8; no match gives 0.
    for (const Layout_t& layout : LAYOUTS)
        if (layout.chromaOrder == 3 && layout.chroma == format.eChromaMode && layout.bitDepth == format.uBitDepth &&
            (layout.bitDepth == 8 || layout.msb == format.bMSB))
            return layout.fourCC;
    return 0;
}

uint8_t AL_GetBitDepth(uint32_t fourCC)
{
    const Layout_t* layout = Find(fourCC);
    return layout ? layout->bitDepth : 0;
}

e_ChromaMode AL_GetChromaMode(uint32_t fourCC)
{
    const Layout_t* layout = Find(fourCC);
    return layout ? layout->chroma : CHROMA_MONO;
}

AL_EFbStorageMode AL_GetStorageMode(uint32_t)
{
    return AL_FB_RASTER;
}

int AL_GetChromaOrder(uint32_t fourCC)
{
    const Layout_t* layout = Find(fourCC);
    return layout ? layout->chromaOrder : 0;
}

int32_t AL_EncGetMinPitch(int32_t width, uint8_t bitDepth, AL_EFbStorageMode)
{
    return AL_GetMinPitch(width, bitDepth == 10 ? XV15 : NV12);
}

int32_t AL_GetMinPitch(int32_t width, uint32_t fourCC)
{
    const Layout_t* layout = Find(fourCC);
    if (!layout || width <= 0)
        return 0;
    if (layout->bitDepth == 8)
        return Align32(width);
    if (layout->msb)
        return Align32(int64_t(width) * 2);
    // Rounds up to whole groups of three samples before aligning: width 1280 makes 427 groups,
    // 1708 bytes, and a pitch of 1728.
    return Align32((int64_t(width) + 2) / 3 * 4);
}

int32_t AL_GetChromaPitch(uint32_t fourCC, int32_t lumaPitch)
{
    const Layout_t* layout = Find(fourCC);
    if (!layout)
        return 0;
    return layout->chromaOrder == 3 ? lumaPitch : lumaPitch / 2;
}

uint32_t AL_GetAllocSizeSrc_PixPlane(AL_EFbStorageMode, int32_t pitch, int32_t height, e_ChromaMode chroma,
                                     AL_EPlaneId plane)
{
    if (pitch <= 0 || height <= 0)
        return 0;
    if (plane == AL_PLANE_Y)
        return uint32_t(pitch) * uint32_t(height);
    if (chroma == CHROMA_MONO)
        return 0;
    // An odd height keeps its last chroma row in 4:2:0: 1081 luma rows need 541.
    const uint32_t rows = chroma == CHROMA_4_2_0 ? uint32_t(height + 1) / 2 : uint32_t(height);
    return uint32_t(pitch) * rows;
}

std::vector<AL_EPlaneId> AL_Plane_GetBufferPixelPlanes(int chromaOrder)
{
    if (chromaOrder == 3)
        return {AL_PLANE_Y, AL_PLANE_UV};
    // Order 0 is also what AL_GetChromaOrder returns for an unknown FourCC, which therefore lists
    // luma alone.
    if (chromaOrder == 0)
        return {AL_PLANE_Y};
    return {AL_PLANE_Y, AL_PLANE_U, AL_PLANE_V};
}

uint32_t AL_GetMaxNalSize(AL_TDimension dimension, e_ChromaMode chroma, uint8_t bitDepth, int32_t, uint8_t)
{
    const uint64_t samples = uint64_t(dimension.iWidth) * uint64_t(dimension.iHeight);
    const uint64_t chromaSamples = chroma == CHROMA_4_2_0 ? samples / 2 : chroma == CHROMA_4_2_2 ? samples : 0;
    const uint64_t raw = (samples + chromaSamples) * bitDepth / 8;
    // Allows one and a half times the raw picture plus 4096 bytes: 1920x1080 4:2:0 at 8 bits is
    // 3110400 raw, giving 4669696. The 64-bit sum is capped so that the cast cannot wrap.
    return uint32_t(std::min<uint64_t>(raw + raw / 2 + 4096, UINT32_MAX));
}

uint32_t AL_GetMitigatedMaxNalSize(AL_TDimension dimension, e_ChromaMode chroma, uint8_t bitDepth)
{
    return AL_GetMaxNalSize(dimension, chroma, bitDepth, 0, 0) / 2;
}
