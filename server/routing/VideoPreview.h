#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <log4cpp/Category.hh>

#include "COid.h"
#include "CSemaphore.h"
#include "CThread.h"
#include "FormatTypes.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "PictureInfo_t.h"
#include "PictureScaler.h"
#include "PreviewCapturer.h"
#include "VideoAccessUnit.h"
#include "VideoEncodeChain.h"

namespace ZEL
{
class CServerDataEngine;
}  // namespace ZEL

// Keeps a small JPEG picture of the active video input in "/rfs/active/preview/videopreview.jpeg"
// for readers outside the process. While the preview is on ("VideoPreview" .1: state, aspect
// lock, width, height) and the watched input reports status 1, its thread "KVZ-Preview" takes one
// frame from the FPGA's preview capture, scales it to the preview size, codes it as JPEG, writes
// it beside the published picture and moves it over that one; then it sleeps 3000 ms. A change of
// the watched status waits one cycle before it is published in `videopreviewStatus`.
//
// Threads: change events arrive on the framework's thread and only record; the preview thread
// does all the work. The picture lock guards the picture record and its half-size flag, the output
// lock the output record; no path holds both. The change flags, the status and the state are
// atomic.
class VideoPreview : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    enum PreviewAspectLock_e : uint32_t
    {
        PREVIEW_ASPECT_LOCK_NONE = 0,
        PREVIEW_ASPECT_LOCK_WIDTH = 1,   // the height follows the input's aspect ratio
        PREVIEW_ASPECT_LOCK_HEIGHT = 2,  // the width follows it
    };

    struct PreviewOutInfo_t
    {
        PreviewAspectLock_e aspectLock = PREVIEW_ASPECT_LOCK_NONE;
        uint64_t width = 0;
        uint64_t height = 0;
        int32_t format = Vzm::PictureInfo_t::PIXEL_FORMAT_INVALID;
        bool hwFrame = false;
    };

    static constexpr uint32_t UPDATE_INTERVAL = 3000;
    static constexpr uint64_t DEFAULT_PIC_INFO_WIDTH = 3840;
    static constexpr uint64_t DEFAULT_PIC_INFO_HEIGHT = 2160;
    static constexpr Vzm::PictureInfo_t::PixelFormat_e DEFAULT_PIC_INFO_FORMAT =
        Vzm::PictureInfo_t::PIXEL_FORMAT_I422;
    static const std::string DIR_PATH;
    // Only this process writes the folder.
    static constexpr unsigned DIR_MODE = 0755;

    explicit VideoPreview(ZEL::CServerDataEngine& engine);
    ~VideoPreview() override;
    VideoPreview(const VideoPreview&) = delete;
    VideoPreview& operator=(const VideoPreview&) = delete;

    void HandleEvent(const std::string& label, const ZEL::COid& instance, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;

    // The pixel format of a chroma format: RGB 14, 4:2:0 0, 4:2:2 3, 4:4:4 6, else -1.
    static Vzm::PictureInfo_t::PixelFormat_e GetPixelFormat(VideoChromaFormat_e chroma);

private:
    void UpdatePictureInfoWithDisplayType(DisplayType_e type);
    void UpdatePictureInfoWithChromaFormat(VideoChromaFormat_e chroma);
    void UpdateOutputInfoAspectLockMode(PreviewAspectLock_e mode);
    void UpdateOutputInfoWidth(unsigned long width);
    void UpdateOutputInfoHeight(unsigned long height);
    Vzm::PictureInfo_t GetPictureInfo() const;
    // The picture record with its half-size flag, under the picture lock.
    Vzm::PictureInfo_t GetPictureInfo(bool& halfSize) const;
    bool IsPictureInfoValid(const Vzm::PictureInfo_t& info) const;
    PreviewOutInfo_t GetOutputInfo() const;
    // Sets the scaler to the preview size; false when the scaler refuses it (a size of 0).
    bool ConfigureScalerOutput(const Vzm::PictureInfo_t& picture, const PreviewOutInfo_t& output);
    bool ProcessInputDebouncing();
    bool ProcessInputStatus();
    bool ProcessPictureInfo();
    bool EncodePicture();
    void WritePicture(const Vzm::VideoAccessUnit& unit);
    void InitVideoPreview();
    void UpdateVars();

    std::string StatusLabel() const;
    uint32_t ReadUnsigned(const std::string& label, const ZEL::COid& instance) const;
    void Sleep();
    void Wake();

    ZEL::CServerDataEngine& m_Engine;
    QW::CThread m_Thread;
    QW::CSemaphore m_Wake{0};  // ends the preview thread's sleep when it is cancelled
    Vzm::VideoEncodeChain m_EncodeChain;
    std::unique_ptr<Vzm::PictureScaler> m_Scaler;
    Vzm::PictureInfo_t m_PictureInfo;
    PreviewOutInfo_t m_OutputInfo;
    std::atomic<bool> m_PictureChanged{false};
    std::atomic<bool> m_OutputChanged{false};
    std::atomic<bool> m_InputChanged{false};
    bool m_HalfSize = false;
    std::atomic<uint32_t> m_State{0};
    mutable std::mutex m_PictureLock;  // guards m_PictureInfo and m_HalfSize
    mutable std::mutex m_OutputLock;   // guards m_OutputInfo
    const std::string m_JpegPath;
    const std::string m_TempPath;
    PreviewCapturer m_Capturer;
    std::atomic<uint32_t> m_InputStatus{0};
    UnitMode_e m_UnitMode = UNIT_MODE_NONE;
    const ZEL::COid m_Inst;
    log4cpp::Category& m_Log;
    // Used by the preview thread alone.
    bool m_Debounce = false;
    // The scaler took the last preview size; nothing is captured while it did not.
    std::atomic<bool> m_ScalerReady{false};
};
