#pragma once

#include "AlBuffer.h"

#include <cstdint>
#include <vector>

// Layouts of the library's pictures. Pictures are semi-planar: luma in plane 0, interleaved chroma
// in plane 3. 8-bit samples take a byte (NV12, NV16); 10-bit samples take the high bits of 16
// (P010, P210) or come three to a 32-bit word (XV15, XV20, the VCU's own).

enum AL_EFbStorageMode : int32_t
{
    AL_FB_RASTER = 0,
};

struct AL_TPicFormat
{
    e_ChromaMode eChromaMode = CHROMA_4_2_0;
    uint8_t uBitDepth = 8;
    AL_EFbStorageMode eStorageMode = AL_FB_RASTER;
    bool bMSB = false;  // 10-bit samples in the high bits of 16 instead of packed
};

constexpr uint32_t AL_FOURCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

AL_EFbStorageMode AL_GetSrcStorageMode(uint32_t srcMode);
bool AL_IsSrcCompressed(uint32_t srcMode);
AL_TPicFormat AL_EncGetSrcPicFormat(e_ChromaMode chroma, uint8_t bitDepth, AL_EFbStorageMode storage, bool compressed);
AL_TPicFormat AL_GetDecPicFormat(e_ChromaMode chroma, uint8_t bitDepth, AL_EFbStorageMode storage, bool compressed);
// 0 for a layout the library does not have.
uint32_t AL_GetFourCC(AL_TPicFormat format);
// 0 for a FourCC the library does not know.
uint8_t AL_GetBitDepth(uint32_t fourCC);
e_ChromaMode AL_GetChromaMode(uint32_t fourCC);
AL_EFbStorageMode AL_GetStorageMode(uint32_t fourCC);
// 0 no chroma, 1 planar U then V, 3 interleaved.
int AL_GetChromaOrder(uint32_t fourCC);
// Bytes per luma line of the VCU's source layout: 8-bit bytes or packed 10-bit words, 32-aligned.
int32_t AL_EncGetMinPitch(int32_t width, uint8_t bitDepth, AL_EFbStorageMode storage);
// Bytes per line of a layout (fourCC decides 16-bit or packed 10-bit samples), 32-aligned.
int32_t AL_GetMinPitch(int32_t width, uint32_t fourCC);
int32_t AL_GetChromaPitch(uint32_t fourCC, int32_t lumaPitch);
// Bytes of one plane of a raster picture.
uint32_t AL_GetAllocSizeSrc_PixPlane(AL_EFbStorageMode storage, int32_t pitch, int32_t height, e_ChromaMode chroma,
                                     AL_EPlaneId plane);
// The planes a layout uses, in order.
std::vector<AL_EPlaneId> AL_Plane_GetBufferPixelPlanes(int chromaOrder);
// Bounds of one coded picture: the raw picture with headroom.
uint32_t AL_GetMaxNalSize(AL_TDimension dimension, e_ChromaMode chroma, uint8_t bitDepth, int32_t profile, uint8_t level);
uint32_t AL_GetMitigatedMaxNalSize(AL_TDimension dimension, e_ChromaMode chroma, uint8_t bitDepth);
