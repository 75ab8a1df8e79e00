/*
 * Decodes H.264 and HEVC streams with libavcodec on one thread per decoder. Stream buffers and
 * flushes queue up in order; the thread cuts the bytes into access units, sends them to the codec
 * and copies each decoded picture into a display buffer the application has queued. Callbacks run
 * on that thread with the decoder's mutex released, so they may call back into the decoder. The
 * mutex guards the queues, the error state and the stop flag, while the codec objects belong to
 * the thread until it has been joined. Queued buffers hold a reference, which is dropped after use
 * or at destruction.
 */
#include "AlDecoder.h"

#include "VcuLastSettings.h"
#include "VcuLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

void AL_DecSettings_SetDefaults(AL_TDecSettings* settings)
{
    if (settings)
        *settings = AL_TDecSettings();
}

// Returns the number of failed checks, 0 for valid settings; a report file is optional and gets
// one line per failure. A preset of 1920x1080 with 12 bits and 4:4:4 gives 2.
int AL_DecSettings_CheckValidity(AL_TDecSettings* settings, FILE* report)
{
    // Returns 1 so that each caller can add it to the count.
    const auto fail = [&](const char* text) {
        if (report)
            std::fprintf(report, "%s\n", text);
        return 1;
    };
    if (!settings)
        return fail("No settings to check");
    int errors = 0;
    if (settings->eCodec != AL_CODEC_AVC && settings->eCodec != AL_CODEC_HEVC)
        errors += fail("Unknown codec");
    const AL_TStreamSettings& stream = settings->tStream;
    if (stream.tDim.iWidth < 0 || stream.tDim.iHeight < 0 || stream.tDim.iWidth > 4096 || stream.tDim.iHeight > 4096)
        errors += fail("The preset size must be at most 4096x4096");
    // A width of 0 means no preset, so depth and chroma are checked just when a width is given.
    if (stream.tDim.iWidth > 0 && stream.iBitDepth != 8 && stream.iBitDepth != 10)
        errors += fail("The preset bit depth must be 8 or 10");
    if (stream.tDim.iWidth > 0 && stream.eChroma != CHROMA_4_2_0 && stream.eChroma != CHROMA_4_2_2)
        errors += fail("The preset chroma must be 4:2:0 or 4:2:2");
    if (settings->iStackSize < 1 || settings->iStackSize > 16)
        errors += fail("The stack size must be 1 to 16");
    return errors;
}

// Returns how many settings it had to change, or -1 when they cannot be made to work together. It
// edits the settings in place, so a caller wanting to keep the originals passes a copy.
int AL_DecSettings_CheckCoherency(AL_TDecSettings* settings, FILE* report)
{
    if (!settings)
        return -1;
    if (settings->bFrameBufferCompression)
    {
        if (report)
            std::fprintf(report, "Frame-buffer compression is not available\n");
        return -1;
    }
    int changes = 0;
    // Sub-frame units need the low-latency decoding they are part of.
    if (settings->bSubframeUnit && !settings->bLowLat)
    {
        settings->bLowLat = true;
        ++changes;
    }
    return changes;
}

int32_t AL_Decoder_GetMinPitch(int32_t width, uint8_t bitDepth, AL_EFbStorageMode storage)
{
    return AL_EncGetMinPitch(width, bitDepth, storage);
}

namespace
{
// One record for the whole process, whichever decoder was requested last; AL_Decoder_Create writes
// it.
CLastSettings<AL_TDecSettings> lastSettings;

// One entry of the decoding queue. A stream entry owns a reference to its buffer, and size is the
// part of the buffer that holds data.
struct Push_t
{
    AL_TBuffer* stream = nullptr;  // null: flush
    size_t size = 0;
};

// Writes one planar line (8 or 16-bit samples, chroma as two planes) into a library layout.
void WriteLine(uint8_t* line, const uint8_t* first, const uint8_t* second, int samples, uint8_t depth, bool msb)
{
    // Fetches output sample i. With two planes it interleaves them, even positions from the first
    // and odd ones from the second: i = 5 reads second[2]. Deeper samples are two bytes wide,
    // hence the doubled offset and the memcpy, which needs no alignment.
    const auto sample = [&](int i) -> uint16_t {
        const uint8_t* plane = second ? (i % 2 ? second : first) : first;
        const int at = second ? i / 2 : i;
        if (depth == 8)
            return plane[at];
        uint16_t value;
        std::memcpy(&value, plane + 2 * at, 2);
        return value;
    };
    if (depth == 8)
    {
        for (int i = 0; i < samples; ++i)
            line[i] = uint8_t(sample(i));
        return;
    }
    // The 10 bits go to the top of a 16-bit word with six zero bits below: 1023 becomes 65472.
    if (msb)
    {
        for (int i = 0; i < samples; ++i)
        {
            const uint16_t value = uint16_t(sample(i) << 6);
            std::memcpy(line + 2 * i, &value, 2);
        }
        return;
    }
    // Packed layout: three 10-bit samples per 32-bit word, the first in the lowest bits and the
    // top two bits zero. Samples 1, 2, 3 give 1 + 2048 + 3145728 = 3147777. A last group of one or
    // two samples still takes a whole word, its unused bits zero.
    for (int i = 0; i < samples; i += 3)
    {
        uint32_t word = 0;
        for (int k = 0; k < 3 && i + k < samples; ++k)
            word |= uint32_t(sample(i + k) & 0x3FF) << (10 * k);
        std::memcpy(line + 4 * (i / 3), &word, 4);
    }
}
}  // namespace

struct AL_TDecoder
{
    AL_TDecSettings settings;
    AL_TDecCallBacks callbacks;

    AVCodecContext* context = nullptr;
    AVCodecParserContext* parser = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // Set at the first picture and not reset by a flush, so the application is asked about the
    // resolution once per decoder.
    bool resolutionFound = false;
    bool stopped = false;  // the application refused the resolution
    int parsingId = 0;
    // Kept as a member because the parser may return units that point into it; it must stay
    // unchanged until they are decoded.
    std::vector<uint8_t> padded;  // the push being parsed

    std::mutex mutex;
    // Shared by both waits, for pushes and for display buffers; each waiter tests its own
    // condition again on waking.
    std::condition_variable changed;
    std::deque<Push_t> pushes;
    std::deque<AL_TBuffer*> displays;
    // Keyed by buffer address without holding a reference; a buffer used again gets the entry of
    // its latest picture.
    std::map<AL_TBuffer*, AL_ERR> frameErrors;
    std::optional<AL_ERR> injectedError;
    unsigned failingUnits = 0;
    AL_ERR lastError = AL_SUCCESS;
    bool stopping = false;
    std::thread thread;

    void Run();
    void Decode(const uint8_t* data, size_t size);
    void DecodeUnit(uint8_t* unit, int size);
    void SendPacket(AVPacket* coded);
    void Show(const AVFrame& picture);
    AL_TBuffer* TakeDisplayBuffer();
    bool WritePicture(const AVFrame& picture, AL_TBuffer* display);
    void Fail(AL_ERR error);
};

// Records the error, then reports it. The lock ends before the callback, which may ask for the
// last error and would otherwise deadlock on the mutex.
void AL_TDecoder::Fail(AL_ERR error)
{
    {
        std::lock_guard lock(mutex);
        lastError = error;
    }
    if (callbacks.errorCB.func)
        callbacks.errorCB.func(error, callbacks.errorCB.userParam);
}

AL_TBuffer* AL_TDecoder::TakeDisplayBuffer()
{
    // Blocks the decoding thread until the application queues a display buffer, so pushes make no
    // progress meanwhile. Null comes back just when the decoder is stopping with no buffer left.
    // The queue's reference passes to the caller.
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopping || !displays.empty(); });
    if (displays.empty())
        return nullptr;
    AL_TBuffer* display = displays.front();
    displays.pop_front();
    return display;
}

// Copies a planar picture into the buffer's luma and interleaved chroma planes. Nothing is written
// unless depth, chroma and both planes' space fit; false leaves the buffer untouched.
bool AL_TDecoder::WritePicture(const AVFrame& picture, AL_TBuffer* display)
{
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(AVPixelFormat(picture.format));
    const uint32_t fourCC = AL_PixMapBuffer_GetFourCC(display);
    if (!descriptor || AL_GetChromaOrder(fourCC) != 3)
        return false;
    const uint8_t depth = uint8_t(descriptor->comp[0].depth);
    const e_ChromaMode chroma = descriptor->log2_chroma_h ? CHROMA_4_2_0 : CHROMA_4_2_2;
    if (descriptor->nb_components < 3 || descriptor->log2_chroma_w != 1 || depth != AL_GetBitDepth(fourCC) ||
        chroma != AL_GetChromaMode(fourCC))
        return false;
    const bool msb = fourCC == AL_FOURCC('P', '0', '1', '0') || fourCC == AL_FOURCC('P', '2', '1', '0');
    const int width = picture.width;
    const int height = picture.height;
    // Rounded up, so an odd height keeps its last chroma row: 1081 lines have 541.
    const int chromaRows = chroma == CHROMA_4_2_0 ? (height + 1) / 2 : height;
    uint8_t* luma = AL_PixMapBuffer_GetPlaneAddress(display, AL_PLANE_Y);
    uint8_t* interleaved = AL_PixMapBuffer_GetPlaneAddress(display, AL_PLANE_UV);
    const int lumaPitch = AL_PixMapBuffer_GetPlanePitch(display, AL_PLANE_Y);
    const int chromaPitch = AL_PixMapBuffer_GetPlanePitch(display, AL_PLANE_UV);
    // Serves both planes: half as many chroma positions with two samples each make a chroma line
    // as long as a luma line.
    const int minPitch = AL_GetMinPitch(width, fourCC);
    // The plane must exist, its lines must hold a full row, and all rows at that pitch must end
    // within the buffer's memory.
    const auto inside = [&](const uint8_t* plane, int pitch, int rows) {
        return plane && pitch >= minPitch && plane + size_t(pitch) * size_t(rows) <= display->data + display->size;
    };
    if (!inside(luma, lumaPitch, height) || !inside(interleaved, chromaPitch, chromaRows))
        return false;
    for (int y = 0; y < height; ++y)
        WriteLine(luma + size_t(y) * size_t(lumaPitch), picture.data[0] + y * picture.linesize[0], nullptr, width, depth,
                  msb);
    for (int y = 0; y < chromaRows; ++y)
        WriteLine(interleaved + size_t(y) * size_t(chromaPitch), picture.data[1] + y * picture.linesize[1],
                  picture.data[2] + y * picture.linesize[2], width, depth, msb);
    // The buffer may be larger than the picture, so the size actually written is recorded.
    AL_PixMapBuffer_SetDimension(display, {width, height});
    return true;
}

namespace
{
// The HDR SEIs the picture came with, as the library's record.
void AttachHdr(const AVFrame& picture, AL_TBuffer* display, bool& present)
{
    // A buffer that comes round again still carries its record, which is then reused instead of
    // adding a second.
    auto* meta = static_cast<AL_THDRMetaData*>(AL_Buffer_GetMetaData(display, AL_META_TYPE_HDR));
    if (!meta)
    {
        meta = AL_HDRMetaData_Create();
        AL_Buffer_AddMetaData(display, meta);
    }
    meta->eColourDescription = AL_PrimariesToColourDescription(picture.color_primaries);
    meta->eTransferCharacteristics = picture.color_trc;
    meta->eColourMatrixCoeffs = picture.colorspace;
    // Clears what an earlier picture left in a reused record, or its flags would claim messages
    // this picture lacks.
    meta->tHDRSEIs = AL_THDRSEIs();
    if (const AVFrameSideData* side = av_frame_get_side_data(&picture, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA))
    {
        const auto* mdcv = reinterpret_cast<const AVMasteringDisplayMetadata*>(side->data);
        // The message carries primaries and luminance together, so with just one of them known it
        // is left absent.
        if (mdcv->has_primaries && mdcv->has_luminance)
        {
            // Back to the SEI's units: 0.00002 for chromaticities, 0.0001 cd/m2 for luminance; its
            // order is green, blue, red where the framework keeps red, green, blue.
            const auto units = [](AVRational value, int per) { return uint32_t(av_q2d(value) * per + 0.5); };
            // Maps the SEI's index to the framework's: entry 0 (green) reads index 1, entry 2
            // (red) reads index 0. The half added in units rounds to nearest: a white x of 0.3127
            // becomes 15635, and 1000 cd/m2 becomes 10000000.
            static constexpr int SEI_ORDER[3] = {1, 2, 0};
            for (int i = 0; i < 3; ++i)
            {
                meta->tHDRSEIs.tMDCV.display_primaries[i].x = uint16_t(units(mdcv->display_primaries[SEI_ORDER[i]][0], 50000));
                meta->tHDRSEIs.tMDCV.display_primaries[i].y = uint16_t(units(mdcv->display_primaries[SEI_ORDER[i]][1], 50000));
            }
            meta->tHDRSEIs.tMDCV.white_point.x = uint16_t(units(mdcv->white_point[0], 50000));
            meta->tHDRSEIs.tMDCV.white_point.y = uint16_t(units(mdcv->white_point[1], 50000));
            meta->tHDRSEIs.tMDCV.max_display_mastering_luminance = units(mdcv->max_luminance, 10000);
            meta->tHDRSEIs.tMDCV.min_display_mastering_luminance = units(mdcv->min_luminance, 10000);
            meta->tHDRSEIs.bHasMDCV = true;
        }
    }
    if (const AVFrameSideData* side = av_frame_get_side_data(&picture, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL))
    {
        const auto* cll = reinterpret_cast<const AVContentLightMetadata*>(side->data);
        meta->tHDRSEIs.tCLL.max_content_light_level = uint16_t(cll->MaxCLL);
        meta->tHDRSEIs.tCLL.max_pic_average_light_level = uint16_t(cll->MaxFALL);
        meta->tHDRSEIs.bHasCLL = true;
    }
    present = meta->tHDRSEIs.bHasMDCV || meta->tHDRSEIs.bHasCLL;
}
}  // namespace

// Delivers one decoded picture: announces the stream at the first one, waits for a display buffer,
// fills it, stores its error and runs the callbacks.
void AL_TDecoder::Show(const AVFrame& picture)
{
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(AVPixelFormat(picture.format));
    if (!descriptor)
        return;
    const uint8_t depth = uint8_t(descriptor->comp[0].depth);
    // The order of the tests matters: vertical subsampling is taken as 4:2:0, so 4:2:2 is what
    // remains with horizontal subsampling alone.
    const e_ChromaMode chroma = descriptor->nb_components < 3 ? CHROMA_MONO
                                : descriptor->log2_chroma_h ? CHROMA_4_2_0
                                : descriptor->log2_chroma_w ? CHROMA_4_2_2
                                                            : CHROMA_4_4_4;
    // Must come before the wait for a display buffer, since the application may queue its buffers
    // in answer to this callback.
    if (!resolutionFound)
    {
        AL_TStreamSettings stream;
        stream.tDim = {picture.width, picture.height};
        stream.eChroma = chroma;
        stream.iBitDepth = depth;
        stream.iLevel = context->level;
        stream.iProfileIdc = context->profile;
        stream.eSequenceMode = picture.interlaced_frame ? AL_SM_INTERLACED : AL_SM_PROGRESSIVE;
        const AL_TCropInfo crop;
        resolutionFound = true;
        // One buffer beyond the stack size, or two when the codec reorders pictures: a stack of 5
        // asks for 6 or 7.
        const int bufferCount = settings.iStackSize + (context->has_b_frames ? 2 : 1);
        const AL_ERR answer = callbacks.resolutionFoundCB.func
                                  ? callbacks.resolutionFoundCB.func(bufferCount, &stream, &crop,
                                                                     callbacks.resolutionFoundCB.userParam)
                                  : AL_SUCCESS;
        if (answer != AL_SUCCESS)
        {
            // Later pictures are still taken from the codec but dropped in SendPacket, and the
            // refusal code goes out as the decoder's error.
            stopped = true;
            Fail(answer);
            return;
        }
    }
    AL_TBuffer* display = TakeDisplayBuffer();
    if (!display)
        return;
    if (!WritePicture(picture, display))
    {
        VcuLog().error("A display buffer does not hold a %dx%d picture of the stream's layout", picture.width,
                       picture.height);
        Fail(AL_ERR_NO_MEMORY);
        // Locked after Fail, which takes the same mutex. The buffer returns to the front of the
        // queue with its reference, and the picture is dropped.
        std::lock_guard lock(mutex);
        displays.push_front(display);
        return;
    }
    bool hdr = false;
    AttachHdr(picture, display, hdr);
    // Damage the codec concealed is a warning on this frame: the picture is still displayed, and
    // the last error does not change.
    AL_ERR error = (picture.flags & AV_FRAME_FLAG_CORRUPT) || picture.decode_error_flags ? AL_WARN_CONCEAL_DETECT
                                                                                         : AL_SUCCESS;
    {
        std::lock_guard lock(mutex);
        if (injectedError)
            error = *injectedError;
        // Stored before the callbacks, which can then look it up with AL_Decoder_GetFrameError.
        frameErrors[display] = error;
    }
    AL_TInfoDecode info;
    info.tDim = {picture.width, picture.height};
    info.eChromaMode = chroma;
    info.uBitDepthY = depth;
    info.uBitDepthC = depth;
    info.ePicStruct = picture.interlaced_frame ? 1 : 0;
    info.eOutputID = 1;
    // The reference the buffer came with is the library's: it goes after the callbacks.
    if (callbacks.endParsingCB.func)
        callbacks.endParsingCB.func(display, callbacks.endParsingCB.userParam, parsingId++);
    if (callbacks.endDecodingCB.func)
        callbacks.endDecodingCB.func(display, callbacks.endDecodingCB.userParam);
    if (callbacks.displayCB.func)
        callbacks.displayCB.func(display, &info, callbacks.displayCB.userParam);
    // An application that wants the picture beyond its callbacks must take a reference of its own
    // there; otherwise this release may be the last.
    AL_Buffer_Unref(display);
}

// Sends one packet, or null to start draining, then collects every picture that is ready. Emptying
// the codec each time leaves it able to accept the next packet.
void AL_TDecoder::SendPacket(AVPacket* coded)
{
    if (avcodec_send_packet(context, coded) < 0 && coded)
        Fail(AL_ERR_CODEC);
    for (;;)
    {
        const int result = avcodec_receive_frame(context, frame);
        // A negative result ends the loop whether the codec needs more input or has reached its
        // end.
        if (result < 0)
            return;
        if (!stopped)
            Show(*frame);
        av_frame_unref(frame);
    }
}

// Decodes one access unit, unless an injected failure uses it up: then the codec does not see it
// and an error is reported in its place.
void AL_TDecoder::DecodeUnit(uint8_t* unit, int size)
{
    bool failing = false;
    {
        std::lock_guard lock(mutex);
        if (failingUnits > 0)
        {
            --failingUnits;
            failing = true;
        }
    }
    if (failing)
    {
        Fail(AL_ERR_CODEC);
        return;
    }
    // The packet merely borrows the bytes; as it has no reference-counted buffer behind it,
    // avcodec_send_packet copies what it keeps.
    packet->data = unit;
    packet->size = size;
    SendPacket(packet);
}

void AL_TDecoder::Decode(const uint8_t* pushed, size_t size)
{
    // The parser reads a little past the bytes it is given: they go through a zero-padded copy.
    padded.assign(pushed, pushed + size);
    padded.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const uint8_t* data = padded.data();
    // The parser cuts the bytes into access units whatever the pushes' boundaries.
    while (size > 0)
    {
        uint8_t* unit = nullptr;
        int unitSize = 0;
        const int used = av_parser_parse2(parser, context, &unit, &unitSize, data, int(size), AV_NOPTS_VALUE,
                                          AV_NOPTS_VALUE, 0);
        if (used < 0)
        {
            Fail(AL_ERR_CODEC);
            return;
        }
        // The parser may consume bytes without giving a unit, or complete one begun in an earlier
        // push. A unit usually ends where the next begins, so the last one waits for more bytes or
        // a flush.
        data += used;
        size -= size_t(used);
        if (unitSize > 0)
            DecodeUnit(unit, unitSize);
    }
}

// The thread's loop: handles queue entries one at a time in push order until told to stop.
void AL_TDecoder::Run()
{
    for (;;)
    {
        Push_t push;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stopping || !pushes.empty(); });
            // Stopping wins over waiting entries; AL_Decoder_Destroy releases those.
            if (stopping)
                return;
            push = pushes.front();
            // The lock ends with this block, so the application can go on pushing while the entry
            // is decoded.
            pushes.pop_front();
        }
        if (push.stream)
        {
            Decode(push.stream->data, push.size);
            // Drops the reference taken at the push; this may hand the buffer back to its pool.
            AL_Buffer_Unref(push.stream);
            continue;
        }
        // Flush: what the parser holds, then what the decoder holds, then the end.
        uint8_t* unit = nullptr;
        int unitSize = 0;
        // Empty input makes the parser give up the unit it was still collecting.
        av_parser_parse2(parser, context, &unit, &unitSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (unitSize > 0)
            DecodeUnit(unit, unitSize);
        SendPacket(nullptr);
        // After a null packet the codec refuses input until it is reset; this makes later pushes
        // decodable again.
        avcodec_flush_buffers(context);
        // A null buffer with null info tells the application that every picture before the flush
        // has been dealt with.
        if (callbacks.displayCB.func)
            callbacks.displayCB.func(nullptr, nullptr, callbacks.displayCB.userParam);
    }
}

AL_ERR AL_Decoder_Create(AL_HDecoder* handle, AL_IDecScheduler* scheduler, AL_TAllocator* allocator,
                         const AL_TDecSettings* settings, const AL_TDecCallBacks* callbacks)
{
    if (!handle)
        return AL_ERR_REQUEST_MALFORMED;
    *handle = nullptr;
    if (!scheduler || !allocator || !settings || !callbacks)
        return AL_ERR_REQUEST_MALFORMED;
    // Kept before the checks, so settings that get refused are recorded too.
    lastSettings.Keep(*settings);
    // The coherency check may alter settings, so it works on a copy that the decoder then uses.
    AL_TDecSettings checked = *settings;
    if (AL_DecSettings_CheckValidity(&checked, nullptr) != 0 || AL_DecSettings_CheckCoherency(&checked, nullptr) < 0)
        return AL_ERR_REQUEST_MALFORMED;
    const AVCodecID id = checked.eCodec == AL_CODEC_HEVC ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec)
        return AL_ERR_INVALID_CODEC;
    // This level applies to the whole process, not just to this decoder.
    av_log_set_level(AV_LOG_FATAL);
    auto* decoder = new AL_TDecoder;
    decoder->settings = checked;
    decoder->callbacks = *callbacks;
    decoder->context = avcodec_alloc_context3(codec);
    decoder->parser = av_parser_init(id);
    decoder->packet = av_packet_alloc();
    decoder->frame = av_frame_alloc();
    if (decoder->context)
    {
        decoder->context->thread_count = 2;
        // Pictures come out in display order as soon as they can.
        if (checked.bDisplayWithoutReordering || checked.bLowLat)
            decoder->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    }
    // All allocations are tested together; the free calls below accept the null pointers of those
    // that failed.
    if (!decoder->context || !decoder->parser || !decoder->packet || !decoder->frame ||
        avcodec_open2(decoder->context, codec, nullptr) < 0)
    {
        avcodec_free_context(&decoder->context);
        if (decoder->parser)
            av_parser_close(decoder->parser);
        av_packet_free(&decoder->packet);
        av_frame_free(&decoder->frame);
        delete decoder;
        return AL_ERR_NO_MEMORY;
    }
    // Started last, when everything Run uses is in place.
    decoder->thread = std::thread([decoder] {
        VcuRunOnEveryCpu();
        decoder->Run();
    });
    *handle = decoder;
    return AL_SUCCESS;
}

// Stops the thread and frees everything, dropping entries not yet decoded. It waits for the
// thread, so it must not be called from one of the decoder's callbacks, which run on that thread.
void AL_Decoder_Destroy(AL_HDecoder decoder)
{
    if (!decoder)
        return;
    {
        std::lock_guard lock(decoder->mutex);
        // Set under the mutex, so a thread about to wait cannot miss it; it ends both the wait for
        // pushes and the wait for a display buffer.
        decoder->stopping = true;
        decoder->changed.notify_all();
    }
    decoder->thread.join();
    // Queued flushes have a null stream, which AL_Buffer_Unref ignores.
    for (const Push_t& push : decoder->pushes)
        AL_Buffer_Unref(push.stream);
    for (AL_TBuffer* display : decoder->displays)
        AL_Buffer_Unref(display);
    av_parser_close(decoder->parser);
    avcodec_free_context(&decoder->context);
    av_packet_free(&decoder->packet);
    av_frame_free(&decoder->frame);
    delete decoder;
}

bool AL_Decoder_PushStreamBuffer(AL_HDecoder decoder, AL_TBuffer* stream, size_t size, uint8_t)
{
    if (!decoder || !stream || size == 0 || size > stream->size)
        return false;
    // Taken before queueing, because the thread may finish with the entry and release it at once.
    // The caller may drop its own reference after the call but must leave the bytes alone until
    // they are decoded.
    AL_Buffer_Ref(stream);
    std::lock_guard lock(decoder->mutex);
    decoder->pushes.push_back({stream, size});
    decoder->changed.notify_all();
    return true;
}

void AL_Decoder_Flush(AL_HDecoder decoder)
{
    if (!decoder)
        return;
    std::lock_guard lock(decoder->mutex);
    // Takes its place behind earlier pushes and returns at once; completion shows as the display
    // callback with a null buffer.
    decoder->pushes.push_back({nullptr, 0});
    decoder->changed.notify_all();
}

bool AL_Decoder_PutDisplayPicture(AL_HDecoder decoder, AL_TBuffer* display)
{
    // A buffer without pixel-map metadata has no planes to write to, so it is refused and no
    // reference is taken.
    if (!decoder || !display || !AL_Buffer_GetMetaData(display, AL_META_TYPE_PIXMAP))
        return false;
    AL_Buffer_Ref(display);
    std::lock_guard lock(decoder->mutex);
    decoder->displays.push_back(display);
    decoder->changed.notify_all();
    return true;
}

AL_ERR AL_Decoder_GetFrameError(AL_HDecoder decoder, AL_TBuffer* frame)
{
    if (!decoder)
        return AL_ERR_REQUEST_MALFORMED;
    std::lock_guard lock(decoder->mutex);
    const auto found = decoder->frameErrors.find(frame);
    // A buffer with no picture recorded also answers success, so that alone does not prove a
    // picture was decoded into it.
    return found == decoder->frameErrors.end() ? AL_SUCCESS : found->second;
}

AL_ERR AL_Decoder_GetLastError(AL_HDecoder decoder)
{
    if (!decoder)
        return AL_ERR_REQUEST_MALFORMED;
    std::lock_guard lock(decoder->mutex);
    // Holds the latest error passed to Fail; later successes do not clear it.
    return decoder->lastError;
}

namespace AlTest
{
bool GetLastDecoderSettings(AL_TDecSettings* settings)
{
    return lastSettings.Get(settings);
}

void InjectFrameError(AL_HDecoder decoder, AL_ERR error)
{
    if (!decoder)
        return;
    std::lock_guard lock(decoder->mutex);
    // Stays in force for every later picture and replaces its real result, even when the injected
    // code is AL_SUCCESS.
    decoder->injectedError = error;
}

void InjectDecodingErrors(AL_HDecoder decoder, unsigned units)
{
    if (!decoder)
        return;
    std::lock_guard lock(decoder->mutex);
    // Replaces any count still pending instead of adding to it; with 3, the next three access
    // units each report AL_ERR_CODEC.
    decoder->failingUnits = units;
}
}  // namespace AlTest
