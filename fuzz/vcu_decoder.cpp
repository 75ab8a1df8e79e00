// The VCU decoder's push path: the coded stream as it arrives from outside (the receive ring, a
// peer's encoder) pushed in fragments into the decoder, which cuts it into access units, decodes
// them and displays each picture in a buffer the application handed over, then a flush.
//
// Input: one byte whose low bit picks HEVC over H.264, one byte giving the fragment size (16 to
// 4096 bytes), then the stream. Promises checked: the flush always ends with the display of
// nothing, and every picture shown lies in one of the application's buffers and fits it.

#include "AlBufPool.h"
#include "AlDecoder.h"
#include "FuzzSupport.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>

namespace
{
// Display buffers are made for pictures up to this size; larger streams are refused as the
// application refuses what its memory cannot hold.
constexpr int MAX_PIXELS = 1920 * 1088;
constexpr int MAX_BUFFERS = 24;

class CSink
{
public:
    static AL_ERR ResolutionFound(int count, const AL_TStreamSettings* settings, const AL_TCropInfo*, void* user)
    {
        auto* self = static_cast<CSink*>(user);
        std::lock_guard lock(self->m_Mutex);
        const AL_TDimension dim = settings->tDim;
        const uint32_t fourCC = FourCC(settings->eChroma, settings->iBitDepth);
        if (dim.iWidth <= 0 || dim.iHeight <= 0 || int64_t(dim.iWidth) * dim.iHeight > MAX_PIXELS || fourCC == 0 ||
            count <= 0 || count > MAX_BUFFERS)
            return AL_ERR_NO_MEMORY;
        const int pitch = AL_GetMinPitch(dim.iWidth, fourCC);
        self->m_Pool.SetFormat(dim, fourCC);
        self->m_Pool.AddChunk(
            AL_GetAllocSizeSrc_PixPlane(AL_FB_RASTER, pitch, dim.iHeight, settings->eChroma, AL_PLANE_Y),
            {{AL_PLANE_Y, 0, pitch}});
        self->m_Pool.AddChunk(
            AL_GetAllocSizeSrc_PixPlane(AL_FB_RASTER, pitch, dim.iHeight, settings->eChroma, AL_PLANE_UV),
            {{AL_PLANE_UV, 0, AL_GetChromaPitch(fourCC, pitch)}});
        if (!self->m_Pool.Init(AL_GetDefaultAllocator(), uint32_t(count), "display"))
            return AL_ERR_NO_MEMORY;
        for (int i = 0; i < count; ++i)
        {
            AL_TBuffer* buffer = self->m_Pool.GetBuffer(AL_BUF_MODE_NONBLOCK);
            FUZZ_CHECK(buffer);
            self->m_Buffers.insert(buffer);
            AL_Decoder_PutDisplayPicture(self->m_Handle, buffer);
            AL_Buffer_Unref(buffer);
        }
        return AL_SUCCESS;
    }

    static void Display(AL_TBuffer* frame, AL_TInfoDecode* info, void* user)
    {
        auto* self = static_cast<CSink*>(user);
        std::lock_guard lock(self->m_Mutex);
        if (!frame && !info)
        {
            self->m_Ended = true;
            self->m_Changed.notify_all();
            return;
        }
        FUZZ_CHECK(frame && info);
        FUZZ_CHECK(self->m_Buffers.count(frame) == 1);
        // The picture as the decoder describes it fits the buffer it was written into.
        const int pitch = AL_PixMapBuffer_GetPlanePitch(frame, AL_PLANE_Y);
        FUZZ_CHECK(info->tDim.iWidth > 0 && info->tDim.iHeight > 0);
        FUZZ_CHECK(AL_GetMinPitch(info->tDim.iWidth, AL_PixMapBuffer_GetFourCC(frame)) <= pitch);
        FUZZ_CHECK(AL_PixMapBuffer_GetPlaneAddress(frame, AL_PLANE_Y) + size_t(pitch) * size_t(info->tDim.iHeight) <=
                   AL_Buffer_GetData(frame) + AL_Buffer_GetSize(frame));
        AL_Decoder_GetFrameError(self->m_Handle, frame);
        AL_Decoder_PutDisplayPicture(self->m_Handle, frame);
    }

    void WaitEnd()
    {
        std::unique_lock lock(m_Mutex);
        m_Changed.wait(lock, [&] { return m_Ended; });
    }

    AL_HDecoder m_Handle = nullptr;

private:
    static uint32_t FourCC(e_ChromaMode chroma, int depth)
    {
        if (chroma == CHROMA_4_2_0)
            return depth == 8 ? AL_FOURCC('N', 'V', '1', '2') : depth == 10 ? AL_FOURCC('P', '0', '1', '0') : 0;
        if (chroma == CHROMA_4_2_2)
            return depth == 8 ? AL_FOURCC('N', 'V', '1', '6') : depth == 10 ? AL_FOURCC('P', '2', '1', '0') : 0;
        return 0;
    }

    PixMapBufPool m_Pool;
    std::set<AL_TBuffer*> m_Buffers;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Ended = false;
};

AL_IDecScheduler* Scheduler()
{
    static AL_IDecScheduler* scheduler = []
    {
        FuzzSupport::Put("/dev/allegroDecodeIP", "");
        return AL_DecSchedulerMcu_Create(AL_GetHardwareDriver(), "/dev/allegroDecodeIP");
    }();
    return scheduler;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    AL_IDecScheduler* scheduler = Scheduler();
    FUZZ_CHECK(scheduler);
    const bool hevc = data[0] & 1;
    const size_t fragment = 16 * (size_t(data[1] % 256) + 1);
    data += 2;
    size -= 2;

    CSink sink;
    AL_TDecSettings settings;
    AL_DecSettings_SetDefaults(&settings);
    settings.eCodec = hevc ? AL_CODEC_HEVC : AL_CODEC_AVC;
    AL_TDecCallBacks callbacks;
    callbacks.displayCB = {&CSink::Display, &sink};
    callbacks.resolutionFoundCB = {&CSink::ResolutionFound, &sink};
    AL_HDecoder decoder = nullptr;
    FUZZ_CHECK(AL_Decoder_Create(&decoder, scheduler, AL_GetDefaultAllocator(), &settings, &callbacks) == AL_SUCCESS);
    sink.m_Handle = decoder;
    for (size_t at = 0; at < size; at += fragment)
    {
        const size_t length = std::min(fragment, size - at);
        AL_TBuffer* buffer = AL_Buffer_Create_And_Allocate(AL_GetDefaultAllocator(), length, nullptr);
        FUZZ_CHECK(buffer);
        std::memcpy(AL_Buffer_GetData(buffer), data + at, length);
        AL_Buffer_Ref(buffer);
        FUZZ_CHECK(AL_Decoder_PushStreamBuffer(decoder, buffer, length, 0));
        AL_Buffer_Unref(buffer);
    }
    AL_Decoder_Flush(decoder);
    sink.WaitEnd();
    AL_Decoder_Destroy(decoder);
    return 0;
}
