#pragma once

#include "AlBuffer.h"
#include "AlEncoder.h"
#include "AlLayout.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The decoder of the VCU control library. On a development machine it decodes with libavcodec on
// a thread of its own and writes each picture into a display buffer the application handed over.

enum AL_ECodec : int32_t
{
    AL_CODEC_AVC = 0,
    AL_CODEC_HEVC = 1,
};

enum AL_ESequenceMode : int32_t
{
    AL_SM_UNKNOWN = 0,
    AL_SM_PROGRESSIVE = 1,
    AL_SM_INTERLACED = 2,
};

struct AL_TStreamSettings
{
    AL_TDimension tDim;
    e_ChromaMode eChroma = CHROMA_4_2_0;
    int32_t iBitDepth = 8;
    int32_t iLevel = 0;
    int32_t iProfileIdc = 0;
    AL_ESequenceMode eSequenceMode = AL_SM_UNKNOWN;
};

struct AL_TCropInfo
{
    bool bCropping = false;
    uint32_t uCropOffsetLeft = 0;
    uint32_t uCropOffsetRight = 0;
    uint32_t uCropOffsetTop = 0;
    uint32_t uCropOffsetBottom = 0;
};
using t_CropInfo = AL_TCropInfo;

// What the decoder knows of a displayed picture.
struct AL_TInfoDecode
{
    AL_TDimension tDim;  // after cropping
    e_ChromaMode eChromaMode = CHROMA_4_2_0;
    uint8_t uBitDepthY = 8;
    uint8_t uBitDepthC = 8;
    AL_TCropInfo tCrop;
    int32_t ePicStruct = 0;  // 0 a frame, otherwise a field
    uint32_t uCRC = 0;
    int32_t eOutputID = 1;  // 1 or 2: a picture to show
};
using t_InfoDecode = AL_TInfoDecode;

struct AL_TDecSettings
{
    AL_ECodec eCodec = AL_CODEC_AVC;
    bool bSplitInput = false;  // pushes are whole access units
    AL_TStreamSettings tStream;  // preset stream settings; a zero size leaves them to the stream
    bool bDisplayWithoutReordering = false;
    bool bLowLat = false;
    bool bSubframeUnit = false;
    bool bUseEarlyCallback = false;
    uint8_t uLatencySwitch = 0;  // set in latency mode 3
    AL_EFbStorageMode eFBStorageMode = AL_FB_RASTER;
    bool bFrameBufferCompression = false;
    int32_t iStackSize = 5;
};

void AL_DecSettings_SetDefaults(AL_TDecSettings* settings);
// The number of errors, each written as a line to report (which may be null).
int AL_DecSettings_CheckValidity(AL_TDecSettings* settings, FILE* report);
// -1 for settings that cannot work together, else the number of changes made.
int AL_DecSettings_CheckCoherency(AL_TDecSettings* settings, FILE* report);

struct AL_TDecoder;
using AL_HDecoder = AL_TDecoder*;

struct AL_TDecCallBacks
{
    struct EndParsing_t
    {
        void (*func)(AL_TBuffer* frame, void* user, int parsingId) = nullptr;
        void* userParam = nullptr;
    } endParsingCB;
    struct EndDecoding_t
    {
        void (*func)(AL_TBuffer* frame, void* user) = nullptr;
        void* userParam = nullptr;
    } endDecodingCB;
    // Both null once a flush is through.
    struct Display_t
    {
        void (*func)(AL_TBuffer* frame, AL_TInfoDecode* info, void* user) = nullptr;
        void* userParam = nullptr;
    } displayCB;
    // Before the first picture: the application sets up its display buffers; non-zero (135, a pool
    // that cannot be had) stops the decoding.
    struct ResolutionFound_t
    {
        AL_ERR (*func)(int bufferCount, const AL_TStreamSettings* settings, const AL_TCropInfo* crop,
                       void* user) = nullptr;
        void* userParam = nullptr;
    } resolutionFoundCB;
    struct ParsedSei_t
    {
        void* func = nullptr;
        void* userParam = nullptr;
    } parsedSeiCB;
    struct Error_t
    {
        void (*func)(AL_ERR error, void* user) = nullptr;
        void* userParam = nullptr;
    } errorCB;
};

AL_ERR AL_Decoder_Create(AL_HDecoder* handle, AL_IDecScheduler* scheduler, AL_TAllocator* allocator,
                         const AL_TDecSettings* settings, const AL_TDecCallBacks* callbacks);
void AL_Decoder_Destroy(AL_HDecoder decoder);
// Queues size bytes of the buffer (referenced until decoded): flags 6 a whole access unit, 0 a
// fragment.
bool AL_Decoder_PushStreamBuffer(AL_HDecoder decoder, AL_TBuffer* stream, size_t size, uint8_t flags);
// Decodes what is queued, shows every picture left, then calls the display callback with nulls.
void AL_Decoder_Flush(AL_HDecoder decoder);
// Hands a display buffer (a pixel-map buffer) to write a picture into.
bool AL_Decoder_PutDisplayPicture(AL_HDecoder decoder, AL_TBuffer* display);
// The error of a displayed picture: 127 or less it is usable.
AL_ERR AL_Decoder_GetFrameError(AL_HDecoder decoder, AL_TBuffer* frame);
AL_ERR AL_Decoder_GetLastError(AL_HDecoder decoder);
int32_t AL_Decoder_GetMinPitch(int32_t width, uint8_t bitDepth, AL_EFbStorageMode storage);

namespace AlTest
{
// The settings the last decoder was created with; false before any.
bool GetLastDecoderSettings(AL_TDecSettings* settings);
// The error of every picture displayed from now on.
void InjectFrameError(AL_HDecoder decoder, AL_ERR error);
// The next `units` access units cannot be decoded: each is dropped and reported as error 162
// through the error callback and the last error.
void InjectDecodingErrors(AL_HDecoder decoder, unsigned units);
}  // namespace AlTest
