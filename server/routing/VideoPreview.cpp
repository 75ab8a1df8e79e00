#include "VideoPreview.h"

#include "CFile.h"
#include "CFs.h"
#include "CParam.h"
#include "CServerDataEngine.h"
#include "CommonInterface.h"
#include "IpmxCommon.h"
#include "Plugin.h"
#include "PluginFactory.h"
#include "ProductConstants.h"
#include "Str.h"

#include <cstdio>

const std::string VideoPreview::DIR_PATH = "/rfs/active/preview/";

namespace
{
constexpr const char* LIST = "VideoPreview";
constexpr const char* SCALER_PLUGIN = "ffmpeg";
constexpr const char* STATE = "videopreviewState";
constexpr const char* ASPECT_LOCK = "videopreviewAspectLock";
constexpr const char* WIDTH = "videopreviewWidth";
constexpr const char* HEIGHT = "videopreviewHeight";
constexpr const char* STATUS = "videopreviewStatus";
constexpr const char* ACTIVE_FORMAT = "inputselectionActiveVideoFormat";
constexpr const char* ACTIVE_STATUS = "inputselectionActiveInputStatus";
constexpr const char* DECODE_STATUS = "videodecodeStatus";
const ZEL::COid UNIT_INST(".0");
const ZEL::COid DECODE_INST(".1");

template <class T>
T Convert(const std::string& text)
{
    T value{};
    QW::Str::FromStr(text, value);
    return value;
}

const char* Outcome(uint32_t status)
{
    return status == STATUS_OK ? "ok" : "failure";
}

// ((a × b / c) + 1) with bit 0 cleared: an odd quotient rounds up to even; 0 for a divisor of 0.
uint64_t EvenQuotient(uint64_t a, uint64_t b, uint64_t c)
{
    return c == 0 ? 0 : ((a * b / c) + 1) & ~uint64_t{1};
}
}  // namespace

VideoPreview::VideoPreview(ZEL::CServerDataEngine& engine)
    : m_Engine(engine),
      m_Thread(QW::MakeFunctor(this, &VideoPreview::EncodePicture), "KVZ-Preview", QW::CThread::GetPriority(),
               QW::CThread::GetPolicy()),
      m_JpegPath(DIR_PATH + "videopreview.jpeg"),
      m_TempPath(DIR_PATH + "videopreview.temp"),
      m_Inst(".1"),
      m_Log(log4cpp::Category::getInstance("kvz.videopreview"))
{
    m_Thread.SetCancelHook(QW::MakeFunctor(this, &VideoPreview::Wake));
    m_Engine.CreateList(LIST, m_Inst, this);
    m_Engine.InsertRow(LIST, m_Inst, m_Inst);
    m_UnitMode = CommonInterface::GetUnitMode(m_Engine, m_Log);
    if (m_UnitMode == UNIT_MODE_ENCODER || m_UnitMode == UNIT_MODE_DECODER)
        m_Engine.Subscribe(StatusLabel(), this, m_UnitMode == UNIT_MODE_ENCODER ? UNIT_INST : DECODE_INST);
    m_Engine.Subscribe(ACTIVE_FORMAT, this, UNIT_INST);
    for (const char* label : {STATE, ASPECT_LOCK, WIDTH, HEIGHT})
        m_Engine.Subscribe(label, this, m_Inst);

    if (!QW::CFs::FsNodeExists(DIR_PATH))
        QW::CFs::MkDir(DIR_PATH, DIR_MODE);
    else if (QW::CFs::FsNodeExists(m_JpegPath))
        QW::CFs::DelFile(m_JpegPath);
    UpdateVars();
    InitVideoPreview();
}

VideoPreview::~VideoPreview()
{
    // No event can run the thread again once it is cancelled: the subscriptions go first.
    m_Engine.UnregisterHandler(this);
    if (m_UnitMode == UNIT_MODE_ENCODER || m_UnitMode == UNIT_MODE_DECODER)
        m_Engine.Unsubscribe(StatusLabel(), this, m_UnitMode == UNIT_MODE_ENCODER ? UNIT_INST : DECODE_INST);
    m_Engine.Unsubscribe(ACTIVE_FORMAT, this, UNIT_INST);
    for (const char* label : {STATE, ASPECT_LOCK, WIDTH, HEIGHT})
        m_Engine.Unsubscribe(label, this, m_Inst);
    m_Thread.Cancel();
    if (m_Scaler)
        m_Scaler->UnsubscribePicture(QW::MakeFunctor(&m_EncodeChain, &Vzm::VideoEncodeChain::PutPicture));
    m_EncodeChain.UnsubscribeAccessUnit(QW::MakeFunctor(this, &VideoPreview::WritePicture));
}

// The watched input status: the input selection's on an encoder, the decoder's on a decoder; a
// unit of another mode watches none.
std::string VideoPreview::StatusLabel() const
{
    return m_UnitMode == UNIT_MODE_DECODER ? DECODE_STATUS : ACTIVE_STATUS;
}

void VideoPreview::HandleEvent(const std::string& label, const ZEL::COid& instance,
                               const std::string& oldValue, const std::string& newValue, const ZEL::CParam&)
{
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s, inst %s, oldVal %s, newVal %s", "HandleEvent", label.c_str(),
                    instance.OidStr().c_str(), oldValue.c_str(), newValue.c_str());
    if (label == STATE)
    {
        m_State = Convert<Enable_e>(newValue);
        if (m_State == ENABLE_ON)
            m_Thread.Run();
        else
            m_Thread.Pause();
    }
    else if (label == ACTIVE_FORMAT)
    {
        UpdatePictureInfoWithDisplayType(Convert<DisplayType_e>(newValue));
        m_PictureChanged = true;
    }
    else if (label == ASPECT_LOCK)
    {
        UpdateOutputInfoAspectLockMode(Convert<PreviewAspectLock_e>(newValue));
        m_OutputChanged = true;
    }
    else if (label == WIDTH)
    {
        UpdateOutputInfoWidth(Convert<uint64_t>(newValue));
        m_OutputChanged = true;
    }
    else if (label == HEIGHT)
    {
        UpdateOutputInfoHeight(Convert<uint64_t>(newValue));
        m_OutputChanged = true;
    }
    else if (label == DECODE_STATUS || label == ACTIVE_STATUS)
    {
        m_InputStatus = Convert<Status_e>(newValue);
        m_InputChanged = true;
    }
}

Vzm::PictureInfo_t::PixelFormat_e VideoPreview::GetPixelFormat(VideoChromaFormat_e chroma)
{
    switch (chroma)
    {
        case VIDEO_CHROMA_RGB:
            return Vzm::PictureInfo_t::PIXEL_FORMAT_CAPTURE;
        case VIDEO_CHROMA_YCBCR420:
            return Vzm::PictureInfo_t::PIXEL_FORMAT_I420;
        case VIDEO_CHROMA_YCBCR422:
            return Vzm::PictureInfo_t::PIXEL_FORMAT_I422;
        case VIDEO_CHROMA_YCBCR444:
            return Vzm::PictureInfo_t::PIXEL_FORMAT_I444;
        default:
            return Vzm::PictureInfo_t::PIXEL_FORMAT_INVALID;
    }
}

void VideoPreview::UpdatePictureInfoWithDisplayType(DisplayType_e type)
{
    const IpmxCommon::VideoInfo_t video = IpmxCommon::GetTranslateVideoInfo(type);
    unsigned numerator = 0;
    unsigned denominator = 0;
    IpmxCommon::GetTranslateFrameRateRatio(video.frameRate, numerator, denominator);
    std::lock_guard<std::mutex> hold(m_PictureLock);
    m_HalfSize = video.width >= 3840;
    m_PictureInfo.width = m_HalfSize ? video.width / 2 : video.width;
    m_PictureInfo.height = m_HalfSize ? video.height / 2 : video.height;
    m_PictureInfo.scanType = video.scanType == VIDEO_SCAN_TYPE_INTERLACED
                                 ? Vzm::PictureInfo_t::SCAN_TYPE_INTERLACED
                                 : Vzm::PictureInfo_t::SCAN_TYPE_PROGRESSIVE;
    m_PictureInfo.frameRateNum = numerator;
    m_PictureInfo.frameRateDen = denominator;
}

void VideoPreview::UpdatePictureInfoWithChromaFormat(VideoChromaFormat_e chroma)
{
    std::lock_guard<std::mutex> hold(m_PictureLock);
    m_PictureInfo.pixelFormat = {GetPixelFormat(chroma), false};
}

void VideoPreview::UpdateOutputInfoAspectLockMode(PreviewAspectLock_e mode)
{
    std::lock_guard<std::mutex> hold(m_OutputLock);
    m_OutputInfo.aspectLock = mode;
}

void VideoPreview::UpdateOutputInfoWidth(unsigned long width)
{
    std::lock_guard<std::mutex> hold(m_OutputLock);
    m_OutputInfo.width = width;
}

void VideoPreview::UpdateOutputInfoHeight(unsigned long height)
{
    std::lock_guard<std::mutex> hold(m_OutputLock);
    m_OutputInfo.height = height;
}

Vzm::PictureInfo_t VideoPreview::GetPictureInfo() const
{
    bool halfSize = false;
    return GetPictureInfo(halfSize);
}

Vzm::PictureInfo_t VideoPreview::GetPictureInfo(bool& halfSize) const
{
    std::lock_guard<std::mutex> hold(m_PictureLock);
    halfSize = m_HalfSize;
    return m_PictureInfo;
}

VideoPreview::PreviewOutInfo_t VideoPreview::GetOutputInfo() const
{
    const Vzm::PictureInfo_t picture = GetPictureInfo();
    std::lock_guard<std::mutex> hold(m_OutputLock);
    PreviewOutInfo_t output = m_OutputInfo;
    if (picture.pixelFormat.format == Vzm::PictureInfo_t::PIXEL_FORMAT_CAPTURE)
    {
        output.format = Vzm::PictureInfo_t::PIXEL_FORMAT_YUYV;
    }
    else
    {
        output.format = picture.pixelFormat.format;
        output.hwFrame = picture.pixelFormat.hwFrame;
    }
    return output;
}

bool VideoPreview::IsPictureInfoValid(const Vzm::PictureInfo_t& info) const
{
    const bool valid = info.height != 0 && info.width != 0 &&
                       info.pixelFormat.format != Vzm::PictureInfo_t::PIXEL_FORMAT_INVALID;
    m_Log.warn(valid ? "picture info: %s" : "unsupported picture info: %s",
               Vzm::GetPictureInfoString(info).c_str());
    return valid;
}

bool VideoPreview::ConfigureScalerOutput(const Vzm::PictureInfo_t& picture, const PreviewOutInfo_t& output)
{
    uint64_t width = output.width;
    uint64_t height = output.height;
    if (output.aspectLock == PREVIEW_ASPECT_LOCK_WIDTH)
        height = EvenQuotient(output.width, picture.height, picture.width);
    else if (output.aspectLock == PREVIEW_ASPECT_LOCK_HEIGHT)
        width = EvenQuotient(output.height, picture.width, picture.height);
    const bool set =
        m_Scaler &&
        m_Scaler->SetOutput(width, height, static_cast<Vzm::PictureInfo_t::PixelFormat_e>(output.format),
                            output.hwFrame, 0);
    m_Log.debug("scale preview from %lux%lu to %lux%lu", static_cast<unsigned long>(picture.width),
                static_cast<unsigned long>(picture.height), static_cast<unsigned long>(width),
                static_cast<unsigned long>(height));
    if (!set)
        m_Log.warn("preview size %lux%lu cannot be made: nothing is captured until it changes",
                   static_cast<unsigned long>(width), static_cast<unsigned long>(height));
    m_ScalerReady = set;
    return set;
}

bool VideoPreview::ProcessInputDebouncing()
{
    if (m_InputChanged && !m_Debounce)
    {
        m_Log.debug("wait some time for debouncing");
        m_Debounce = true;
        return false;
    }
    m_Debounce = false;
    return true;
}

bool VideoPreview::ProcessInputStatus()
{
    if (m_InputChanged)
    {
        const uint32_t status = m_InputStatus;
        {
            ZEL::CAttachedThread attached(m_Engine);
            m_Engine.UpdateVar(STATUS, m_Inst, std::to_string(status));
        }
        m_Log.info("input source %s", Outcome(status));
        m_InputChanged = false;
    }
    return m_InputStatus == STATUS_OK;
}

bool VideoPreview::ProcessPictureInfo()
{
    if (!m_OutputChanged && !m_PictureChanged)
        return true;
    // Cleared before the records are read, so a change arriving meanwhile is applied next cycle.
    const bool pictureChanged = m_PictureChanged.exchange(false);
    m_OutputChanged = false;
    const PreviewOutInfo_t output = GetOutputInfo();
    bool halfSize = false;
    const Vzm::PictureInfo_t picture = GetPictureInfo(halfSize);
    if (!IsPictureInfoValid(picture))
    {
        m_Log.warn("can't encode invalid picture");
        // Tried again every cycle.
        m_OutputChanged = true;
        if (pictureChanged)
            m_PictureChanged = true;
        return false;
    }
    ConfigureScalerOutput(picture, output);
    if (pictureChanged)
    {
        m_Log.debug("update picture info: %s", Vzm::GetPictureInfoString(picture).c_str());
        m_Capturer.PreparePicture(picture, halfSize);
    }
    return true;
}

bool VideoPreview::EncodePicture()
{
    if (ProcessInputDebouncing() && ProcessInputStatus() && m_Scaler && ProcessPictureInfo() && m_ScalerReady)
    {
        Vzm::Picture picture;
        if (m_Capturer.RequestPicture(picture))
            m_Scaler->PutPicture(picture);
    }
    Sleep();
    return true;
}

void VideoPreview::WritePicture(const Vzm::VideoAccessUnit& unit)
{
    bool written = false;
    {
        QW::CFile file;
        // Mode 4 creates or truncates and refuses a link planted at the temporary name.
        written = file.Open(m_TempPath, 4, 0, false) && unit.GetSize() > 0 &&
                  file.Write(unit.GetData(), unit.GetSize()) == static_cast<int64_t>(unit.GetSize());
    }
    // A picture not written whole is never published: the earlier one stays.
    if (!written || !QW::CFs::MoveFile(m_TempPath, m_JpegPath))
        m_Log.error("write preview failed");
}

void VideoPreview::InitVideoPreview()
{
    Vzm::Plugin::Instance().Initialize(SCALER_PLUGIN);
    const auto registrar = Vzm::PluginFactory<Vzm::PictureScaler>::Instance().GetRegistrar(SCALER_PLUGIN);
    if (!registrar)
    {
        std::printf("No plugin found for %s\n", SCALER_PLUGIN);
        std::fflush(stdout);
    }
    else
    {
        m_Scaler = registrar->Create();
    }
    if (m_Scaler)
        m_Scaler->SubscribePicture(QW::MakeFunctor(&m_EncodeChain, &Vzm::VideoEncodeChain::PutPicture));
    m_EncodeChain.SubscribeAccessUnit(QW::MakeFunctor(this, &VideoPreview::WritePicture));
    m_EncodeChain.Configure({Vzm::VideoEncodeChain::CODEC_JPEG, 0});

    const PreviewOutInfo_t output = GetOutputInfo();
    bool halfSize = false;
    Vzm::PictureInfo_t picture = GetPictureInfo(halfSize);
    if (!IsPictureInfoValid(picture))
    {
        m_Log.warn("set picture info to default");
        if (picture.pixelFormat.format == Vzm::PictureInfo_t::PIXEL_FORMAT_INVALID)
            picture.pixelFormat.format = DEFAULT_PIC_INFO_FORMAT;
        if (picture.width == 0)
            picture.width = DEFAULT_PIC_INFO_WIDTH;
        if (picture.height == 0)
            picture.height = DEFAULT_PIC_INFO_HEIGHT;
    }
    if (m_Scaler)
        ConfigureScalerOutput(picture, output);
    m_Capturer.PreparePicture(picture, halfSize);
    if (m_State == ENABLE_ON)
        m_Thread.Run();
}

void VideoPreview::UpdateVars()
{
    UpdatePictureInfoWithDisplayType(static_cast<DisplayType_e>(ReadUnsigned(ACTIVE_FORMAT, UNIT_INST)));
    {
        std::lock_guard<std::mutex> hold(m_PictureLock);
        m_PictureInfo.pixelFormat = {DEFAULT_PIC_INFO_FORMAT, false};
    }
    UpdateOutputInfoAspectLockMode(static_cast<PreviewAspectLock_e>(ReadUnsigned(ASPECT_LOCK, m_Inst)));
    UpdateOutputInfoWidth(ReadUnsigned(WIDTH, m_Inst));
    UpdateOutputInfoHeight(ReadUnsigned(HEIGHT, m_Inst));
    if (m_UnitMode == UNIT_MODE_ENCODER || m_UnitMode == UNIT_MODE_DECODER)
        m_InputStatus =
            ReadUnsigned(StatusLabel(), m_UnitMode == UNIT_MODE_ENCODER ? UNIT_INST : DECODE_INST);
    m_Engine.UpdateVar(STATUS, m_Inst, std::to_string(m_InputStatus.load()));
    m_Log.info("input status %s", Outcome(m_InputStatus));
    m_State = ReadUnsigned(STATE, m_Inst);
}

uint32_t VideoPreview::ReadUnsigned(const std::string& label, const ZEL::COid& instance) const
{
    return m_Engine.GetVar(DB_AUTH_USER, label, instance, true).Val().ToUInt32(0);
}

void VideoPreview::Sleep()
{
    m_Wake.Wait(UPDATE_INTERVAL);
}

void VideoPreview::Wake()
{
    m_Wake.Signal();
}
