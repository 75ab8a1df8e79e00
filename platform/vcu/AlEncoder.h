#pragma once

#include "AlBuffer.h"
#include "AlLayout.h"

#include <cstdint>
#include <cstdio>

// The encoder of the VCU control library. On a development machine it codes with libavcodec
// (libx264 for H.264 profiles, libx265 for HEVC ones) on a thread of its own.

// Result codes.
constexpr AL_ERR AL_SUCCESS = 0;
constexpr AL_ERR AL_WARN_LCU_OVERFLOW = 5;
constexpr AL_ERR AL_WARN_CONCEAL_DETECT = 6;
constexpr AL_ERR AL_ERROR = 0x80;
constexpr AL_ERR AL_ERR_NO_MEMORY = 0x87;
constexpr AL_ERR AL_ERR_STREAM_OVERFLOW = 0x88;
constexpr AL_ERR AL_ERR_REQUEST_MALFORMED = 0x89;
constexpr AL_ERR AL_ERR_CMD_NOT_ALLOWED = 0x8A;
constexpr AL_ERR AL_ERR_WATCHDOG_TIMEOUT = 0x8B;  // 139
constexpr AL_ERR AL_ERR_INVALID_CODEC = 0x8C;
constexpr AL_ERR AL_ERR_CODEC = 0xA2;  // 162, a picture that cannot be decoded

const char* AL_Codec_ErrorToString(AL_ERR error);

// The device driver and the schedulers that run the codec on it.
struct AL_TDriver;
struct AL_IEncScheduler;
struct AL_IDecScheduler;
AL_TDriver* AL_GetHardwareDriver();
// Null when the device cannot be opened.
AL_IEncScheduler* AL_SchedulerMcu_Create(AL_TDriver* driver, AL_TAllocator* allocator, const char* device);
void AL_IEncScheduler_Destroy(AL_IEncScheduler* scheduler);
AL_IDecScheduler* AL_DecSchedulerMcu_Create(AL_TDriver* driver, const char* device);
void AL_IDecScheduler_Destroy(AL_IDecScheduler* scheduler);

// The library's profile values: H.264 ones are profile_idc (with constraint flags above bit 8),
// HEVC ones carry bit 24 with profile_idc in the low bits.
constexpr int32_t AL_PROFILE_HEVC = 0x1000000;
constexpr bool AL_IS_HEVC(int32_t profile)
{
    return (profile & AL_PROFILE_HEVC) != 0;
}

enum AL_ERateCtrlMode : int32_t
{
    AL_RC_CONST_QP = 0,
    AL_RC_CBR = 1,
    AL_RC_VBR = 2,
    AL_RC_LOW_LATENCY = 3,
    AL_RC_CAPPED_VBR = 4,
    AL_RC_BYPASS = 63,   // rates left to the application: not available here
    AL_RC_PLUGIN = 64,   // an outside rate controller: not available here
    AL_RC_MAX_ENUM = 65, // no mode
};

// How references are arranged: in coding order (B frames as asked), pyramidal B frames, long-term
// references, low delay (references from the past only, no reordering), or chosen per GOP.
enum AL_EGopCtrlMode : int32_t
{
    AL_GOP_MODE_DEFAULT = 2,
    AL_GOP_MODE_PYRAMIDAL = 3,
    AL_GOP_MODE_LONG_TERM = 4,
    AL_GOP_MODE_PYRAMIDAL_LONG_TERM = 5,
    AL_GOP_MODE_LOW_DELAY_P = 8,
    AL_GOP_MODE_LOW_DELAY_B = 9,
    AL_GOP_MODE_ADAPTIVE = 16,
    AL_GOP_MODE_MAX_ENUM = 33,  // no mode
};

// Gradual decoder refresh: off, or a refresh column or row sweeping the picture.
enum AL_EGdrMode : int32_t
{
    AL_GDR_OFF = 0,
    AL_GDR_VERTICAL = 2,
    AL_GDR_HORIZONTAL = 3,
};

struct AL_TGopParam
{
    AL_EGopCtrlMode eMode = AL_GOP_MODE_DEFAULT;
    uint16_t uGopLength = 30;
    uint8_t uNumB = 0;
    uint32_t uFreqIDR = 0x7FFFFFFF;
    int32_t eGdrMode = AL_GDR_OFF;
    uint32_t uFreqRP = 0;
};

struct AL_TRCParam
{
    AL_ERateCtrlMode eRCMode = AL_RC_CBR;
    uint32_t uInitialRemDelay = 135000;  // 90 kHz ticks
    uint32_t uCPBSize = 135000;          // 90 kHz ticks at the maximum bitrate
    uint16_t uFrameRate = 30;
    uint16_t uClkRatio = 1000;  // frames per second = uFrameRate * 1000 / uClkRatio
    uint32_t uTargetBitRate = 4000000;
    uint32_t uMaxBitRate = 4000000;
    int16_t iInitialQP = 30;
    int16_t iMinQP[3] = {10, 10, 10};  // by e_SliceType
    int16_t iMaxQP[3] = {51, 51, 51};
    uint32_t uMaxPictureSize[3] = {0, 0, 0};  // bits; 0 without a bound
};

struct AL_TEncChanParam
{
    uint32_t eSrcMode = 0;  // how sources are stored: 0 raster, uncompressed
    uint16_t uEncWidth = 0;
    uint16_t uEncHeight = 0;
    uint16_t uSrcWidth = 0;
    uint16_t uSrcHeight = 0;
    uint32_t ePicFormat = 0x188;  // chroma mode x 0x100 plus 0x88 (8-bit) or 0xAA (10-bit)
    uint8_t uSrcBitDepth = 8;
    int32_t eProfile = 100;
    uint8_t uLevel = 51;
    uint8_t uTier = 0;
    uint16_t uNumSlices = 1;
    bool bSubframeLatency = false;
    AL_TGopParam tGopParam;
    AL_TRCParam tRCParam;
    int32_t eQpCtrlMode = 0;
    int32_t eQpTableMode = 0;
    bool bPrefetch = false;
};

// SEI messages the stream carries.
enum AL_ESeiFlags : uint32_t
{
    AL_SEI_NONE = 0,
    AL_SEI_BP = 0x1,
    AL_SEI_PT = 0x2,
    AL_SEI_RP = 0x4,
    AL_SEI_MDCV = 0x8,
    AL_SEI_CLL = 0x10,
};

// Colour primaries in the library's own numbering; transfer characteristics and matrix
// coefficients take the code points of the video usability information.
enum AL_EColourDescription : uint32_t
{
    AL_COLOUR_DESC_RESERVED = 0,
    AL_COLOUR_DESC_UNSPECIFIED = 1,
    AL_COLOUR_DESC_BT_470_NTSC = 2,
    AL_COLOUR_DESC_BT_601_NTSC = 3,
    AL_COLOUR_DESC_BT_601_PAL = 4,
    AL_COLOUR_DESC_BT_709 = 5,
    AL_COLOUR_DESC_BT_2020 = 6,
    AL_COLOUR_DESC_SMPTE_240M = 7,
    AL_COLOUR_DESC_SMPTE_ST_428 = 8,
    AL_COLOUR_DESC_SMPTE_RP_431 = 9,
    AL_COLOUR_DESC_SMPTE_EG_432 = 10,
    AL_COLOUR_DESC_EBU_3213 = 11,
    AL_COLOUR_DESC_GENERIC_FILM = 12,
};
constexpr uint32_t AL_TRANSFER_CHARAC_BT_709 = 1;
constexpr uint32_t AL_TRANSFER_CHARAC_BT_2100_PQ = 16;
constexpr uint32_t AL_TRANSFER_CHARAC_BT_2100_HLG = 18;
constexpr uint32_t AL_COLOUR_MAT_COEFF_BT_709 = 1;
constexpr uint32_t AL_COLOUR_MAT_COEFF_BT_2100_YCBCR = 9;

// The video usability information's colour primaries of a colour description, and back (2,
// unspecified, for anything without one).
uint32_t AL_ColourDescriptionToPrimaries(uint32_t description);
uint32_t AL_PrimariesToColourDescription(uint32_t primaries);

struct AL_TEncSettings
{
    AL_TEncChanParam tChParam[1];
    uint32_t uEnableSEI = AL_SEI_NONE;
    uint32_t eColourDescription = AL_COLOUR_DESC_BT_709;
    uint32_t eTransferCharacteristics = AL_TRANSFER_CHARAC_BT_709;
    uint32_t eColourMatrixCoeffs = AL_COLOUR_MAT_COEFF_BT_709;
    bool bEnableFillerData = true;  // CBR streams get a filler NAL unit per picture
};

void AL_Settings_SetDefaults(AL_TEncSettings* settings);
void AL_Settings_SetDefaultParam(AL_TEncSettings* settings);
// The number of errors, each written as a line to report (which may be null).
int AL_Settings_CheckValidity(AL_TEncSettings* settings, AL_TEncChanParam* channel, FILE* report);
// Settles what may be derived (the encoded size from the source size); -1 when the settings cannot
// code the source FourCC, else the number of changes made.
int AL_Settings_CheckCoherency(AL_TEncSettings* settings, AL_TEncChanParam* channel, uint32_t fourCC, FILE* report);

struct AL_TEncoder;
using AL_HEncoder = AL_TEncoder*;

// Called on the encoder's thread: a coded picture (stream with its source), a release notice (only
// one of them), or both null once a flush is through.
struct AL_CB_EndEncoding
{
    void (*func)(void* user, AL_TBuffer* stream, AL_TBuffer* source, int layer) = nullptr;
    void* userParam = nullptr;
};

AL_ERR AL_Encoder_Create(AL_HEncoder* handle, AL_IEncScheduler* scheduler, AL_TAllocator* allocator,
                         const AL_TEncSettings* settings, AL_CB_EndEncoding callback);
void AL_Encoder_Destroy(AL_HEncoder encoder);
// Queues a source picture (a pixel-map buffer, referenced until its callback); null flushes.
bool AL_Encoder_Process(AL_HEncoder encoder, AL_TBuffer* source, AL_TBuffer* qpTable);
// Hands a stream buffer to fill; it comes back through the callback.
bool AL_Encoder_PutStreamBuffer(AL_HEncoder encoder, AL_TBuffer* stream);
// The next picture starts a new GOP with an IDR picture.
void AL_Encoder_RestartGop(AL_HEncoder encoder);
// HDR SEIs of the stream; the next picture starts a new GOP that carries them.
void AL_Encoder_SetHDRSEIs(AL_HEncoder encoder, const AL_THDRSEIs* seis);
AL_ERR AL_Encoder_GetLastError(AL_HEncoder encoder);

// Hooks for tests of the engines above the library.
namespace AlTest
{
// The settings the last encoder was created with; false before any.
bool GetLastEncoderSettings(AL_TEncSettings* settings);
// The encoder created last, while it is not destroyed; null otherwise.
AL_HEncoder GetLastEncoder();
// The last error the encoder reports from now on.
void InjectEncoderError(AL_HEncoder encoder, AL_ERR error);
// The next coded pictures are written starting that many bytes before the stream buffer's end, so
// their sections run past it and go on at its start.
void WrapNextStreamSections(AL_HEncoder encoder, uint32_t bytesBeforeEnd);
}  // namespace AlTest
