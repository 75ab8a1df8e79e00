#pragma once

#include <cstdint>

// Vocabulary of the VCU control library shared by its encoder, decoder and buffer calls.

// Library result codes: 0 success, 1 to 127 warnings, above 127 errors.
using AL_ERR = uint32_t;

enum e_SliceType : int32_t
{
    SLICE_B = 0,
    SLICE_P = 1,
    SLICE_I = 2,
};

enum e_ChromaMode : int32_t
{
    CHROMA_MONO = 0,
    CHROMA_4_2_0 = 1,
    CHROMA_4_2_2 = 2,
    CHROMA_4_4_4 = 3,
};

// A picture buffer of the library; its layout lives with the buffer calls.
struct AL_TBuffer;

struct AL_TChromaCoordinates
{
    uint16_t x = 0;
    uint16_t y = 0;
};

// Mastering display colour volume in the order of its SEI message: maximum luminance first.
struct AL_TMasteringDisplayColourVolume
{
    AL_TChromaCoordinates display_primaries[3];
    AL_TChromaCoordinates white_point;
    uint32_t max_display_mastering_luminance = 0;
    uint32_t min_display_mastering_luminance = 0;
};

struct AL_TContentLightLevel
{
    uint16_t max_content_light_level = 0;
    uint16_t max_pic_average_light_level = 0;
};

struct AL_TAlternativeTransferCharacteristics
{
    uint8_t preferred_transfer_characteristics = 0;
};

// The HDR SEI messages of one picture; each flag says whether its record is present.
struct AL_THDRSEIs
{
    bool bHasMDCV = false;
    AL_TMasteringDisplayColourVolume tMDCV;
    bool bHasCLL = false;
    AL_TContentLightLevel tCLL;
    bool bHasATC = false;
    AL_TAlternativeTransferCharacteristics tATC;
    bool bHasST2094_10 = false;
    bool bHasST2094_40 = false;
};
using AL_t_HDRSEIs = AL_THDRSEIs;
