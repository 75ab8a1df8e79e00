/*
 * Turns the wall settings, the panel's format and the decoder's formats into one scaler setup.
 * ExecuteOp and HandleEvent only store values and raise m_Changed; the end of a transaction, or a
 * decoder event at once, then posts CommitConfig to the schedule. The commit lowers the flag,
 * computes and publishes the crop window and builds the scaler setup from it, so UpdateInputConfig
 * has to run before GetVpssConfig. The constructor makes the first commit itself, from the values
 * UpdateVars has read.
 */
#include "VideoWall.h"

#include <utility>

#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "HdmiValueText.h"
#include "IpmxCommon.h"
#include "ProductConstants.h"

namespace
{
const ZEL::COid DECODER_INST(".1");
// The constructor subscribes to this list and the destructor unsubscribes from the same one. A
// label added here also needs a branch in HandleEvent, or its value is dropped there.
const char* const WATCHED[] = {"videodecodeNativeFormat", "videodecodeOutputFormat", "videodecodeOutputChromaFormat",
                               "videodecodeAspectRatioMode"};

// Columns and rows of a wall's grid.
std::pair<unsigned, unsigned> Grid(uint32_t matrix)
{
    switch (matrix)
    {
    case 2:
        return {2, 2};
    case 3:
        return {3, 3};
    // 4 is three panels side by side, 5 is three panels stacked.
    case 4:
        return {3, 1};
    case 5:
        return {1, 3};
    // 1 and unknown values give a single cell, so GetCropResolution never divides by 0.
    default:
        return {1, 1};
    }
}

// Only the size counts: formats that differ just in frame rate or scan type are equal here and do
// not call for the scaler.
bool Differs(const IpmxCommon::VideoInfo_t& in, const IpmxCommon::VideoInfo_t& out)
{
    return in.width != out.width || in.height != out.height;
}
}  // namespace

VideoWall::VideoWall(const ZEL::COid& instance, ZEL::CZelServer& server, QW::CSchedule& schedule,
                     VpssController& vpss)
    : m_Log(log4cpp::Category::getInstance("kvz.videowall")),
      m_Server(server),
      m_Engine(server.GetDataEngine()),
      m_Schedule(schedule),
      m_Vpss(vpss),
      m_Inst(instance)
{
    m_Server.RegZelEventHandler(this);
    m_Engine.CreateGroup("VideoWall", m_Inst, this, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    // Subscribed before UpdateVars reads the values, so a change made in between still arrives as
    // an event.
    for (const char* label : WATCHED)
        m_Engine.Subscribe(label, this, DECODER_INST);
    UpdateVars();
    // UpdateVars has raised m_Changed, so this commit does not return early. It runs on the
    // constructing thread, not on the schedule.
    CommitConfig();
}

VideoWall::~VideoWall()
{
    // The event sources go first: a handler called after m_Work is closed would still try to post
    // a commit that uses this object.
    for (const char* label : WATCHED)
        m_Engine.Unsubscribe(label, this, DECODER_INST);
    m_Server.UnregZelEventHandler(this);
    m_Engine.UnregisterHandler(this);
    m_Work.Close();
    // A commit running now ends before the members go.
    m_Schedule.Flush();
}

void VideoWall::GetCropResolution(DisplayType_e format, uint32_t matrix, unsigned& width, unsigned& height)
{
    const IpmxCommon::VideoInfo_t info = IpmxCommon::GetTranslateVideoInfo(format);
    const auto [columns, rows] = Grid(matrix);
    // For 3840x2160, matrix 3 gives cells of 1280x720 and matrix 4 gives cells of 1280x2160. The
    // division drops any remainder.
    width = info.width / columns;
    height = info.height / rows;
}

void VideoWall::GetCropCoordinates(uint32_t panelId, unsigned width, unsigned height, unsigned& x, unsigned& y)
{
    // Panel ids run down each column of four rows.
    const unsigned index = panelId >= 1 && panelId <= 16 ? panelId - 1 : 0;
    // Panel 6 has index 5, so column 1 and row 1: with cells of 1280x720 its origin is 1280, 720.
    // The four rows apply to every matrix, so in a 3x3 wall ids 1-3, 5-7 and 9-11 lie inside the
    // picture, while id 4 starts at y 2160, below a 3840x2160 picture, and CommitConfig keeps it
    // from the scaler.
    x = index / 4 * width;
    y = index % 4 * height;
}

void VideoWall::UpdateVars()
{
    m_Mode = ReadUnsigned("videowallMode", m_Inst);
    m_Matrix = ReadUnsigned("videowallMatrix", m_Inst);
    m_PanelId = ReadUnsigned("videowallPanelId", m_Inst);
    // The stored crop window is only a starting value; the first commit computes and publishes it
    // anew.
    m_CropX = ReadUnsigned("videowallCropX", m_Inst);
    m_CropY = ReadUnsigned("videowallCropY", m_Inst);
    m_CropWidth = ReadUnsigned("videowallCropWidth", m_Inst);
    m_CropHeight = ReadUnsigned("videowallCropHeight", m_Inst);
    m_Top = ReadUnsigned("videowallTopPixels", m_Inst);
    m_Bottom = ReadUnsigned("videowallBottomPixels", m_Inst);
    m_Left = ReadUnsigned("videowallLeftPixels", m_Inst);
    m_Right = ReadUnsigned("videowallRightPixels", m_Inst);
    m_PanelRotation = ReadUnsigned("videowallPanelRotation", m_Inst);
    m_Log.debug("%s panelRotation:[%u]", "UpdateVars", m_PanelRotation);
    m_NativeFormat = ReadUnsigned("videodecodeNativeFormat", DECODER_INST);
    m_DecoderOutputFormat = ReadUnsigned("videodecodeOutputFormat", DECODER_INST);
    m_OutputChroma = ReadUnsigned("videodecodeOutputChromaFormat", DECODER_INST);
    m_AspectRatioMode = ReadUnsigned("videodecodeAspectRatioMode", DECODER_INST);
    // The panel's format is derived from two settings, its resolution and its frame rate, and has
    // to be worked out again when either one changes.
    m_PanelFormat = IpmxCommon::GetTranslateVideoFormat(
        VideoResolution_e(ReadUnsigned("videowallPanelResolution", m_Inst)),
        VideoFrameRate_e(ReadUnsigned("videowallPanelFrameRate", m_Inst)));
    m_Changed = true;
}

void VideoWall::Store(Value_t& member, uint32_t value)
{
    // The exchange yields the old value, so writing the same value again leaves the flag alone and
    // causes no commit.
    if (member.exchange(value) != value)
        m_Changed = true;
}

// Only records the new setting. Several operations of one transaction are thus gathered and take
// effect together when HandleZelEvent sees its end.
void VideoWall::ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS&, ZEL::CServerDataEngine&)
{
    const std::string& label = ops.Label();
    const uint32_t value = ops.Value().ToUInt32(0);
    const std::pair<const char*, Value_t*> settings[] = {
        {"videowallMode", &m_Mode},          {"videowallMatrix", &m_Matrix},
        {"videowallPanelId", &m_PanelId},    {"videowallTopPixels", &m_Top},
        {"videowallBottomPixels", &m_Bottom}, {"videowallLeftPixels", &m_Left},
        {"videowallRightPixels", &m_Right},
    };
    for (const auto& [name, member] : settings)
    {
        if (label == name)
        {
            Store(*member, value);
            return;
        }
    }
    // An operation brings just one half of the panel format, so the other half is read from the
    // engine before the two are combined.
    if (label == "videowallPanelResolution")
        Store(m_PanelFormat, IpmxCommon::GetTranslateVideoFormat(
                                 VideoResolution_e(value),
                                 VideoFrameRate_e(ReadUnsigned("videowallPanelFrameRate", m_Inst))));
    else if (label == "videowallPanelFrameRate")
        Store(m_PanelFormat, IpmxCommon::GetTranslateVideoFormat(
                                 VideoResolution_e(ReadUnsigned("videowallPanelResolution", m_Inst)),
                                 VideoFrameRate_e(value)));
}

void VideoWall::HandleZelEvent(ZelEvent_e event)
{
    // The flag is tested but not lowered here; CommitConfig lowers it. If two commits get posted
    // for the same change, the second finds the flag down and returns.
    if (event != ZEL_EVENT_END_OF_TXN || !m_Changed)
        return;
    m_Work.Post([this] { CommitConfig(); });
}

void VideoWall::HandleEvent(const std::string& label, const ZEL::COid& instance, const std::string& oldValue,
                            const std::string& newValue, const ZEL::CParam&)
{
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s, inst %s, oldVal %s, newVal %s", "HandleEvent", label.c_str(),
                    instance.OidStr().c_str(), oldValue.c_str(), newValue.c_str());
    const uint32_t value = HdmiValueText::Parse(newValue);
    // A value that parses to 0 is ignored, and the last one stays in use.
    if (value == 0)
        return;
    if (label == "videodecodeNativeFormat")
        Store(m_NativeFormat, value);
    else if (label == "videodecodeOutputFormat")
        Store(m_DecoderOutputFormat, value);
    else if (label == "videodecodeOutputChromaFormat")
        Store(m_OutputChroma, value);
    else if (label == "videodecodeAspectRatioMode")
        Store(m_AspectRatioMode, value);
    // Takes the same path as the end of a transaction, so a decoder change is committed now, and
    // only if Store saw a different value.
    HandleZelEvent(ZEL_EVENT_END_OF_TXN);
}

// Runs in every mode, so the published crop window follows the settings even when the scaler does
// not crop.
void VideoWall::UpdateInputConfig()
{
    unsigned width = 0;
    unsigned height = 0;
    GetCropResolution(DisplayType_e(m_NativeFormat.load()), m_Matrix, width, height);
    unsigned x = 0;
    unsigned y = 0;
    GetCropCoordinates(m_PanelId, width, height, x, y);
    // Each bezel is copied once because the framework's thread may store a new one meanwhile. The
    // size check and the subtraction must see the same number, or the unsigned width could wrap.
    // The sums are taken in 64 bits for the same reason.
    const uint32_t left = m_Left;
    const uint32_t right = m_Right;
    const uint32_t top = m_Top;
    const uint32_t bottom = m_Bottom;
    // Bezels wider than the cell leave that size whole.
    if (uint64_t(left) + right <= width)
        width -= left + right;
    if (uint64_t(top) + bottom <= height)
        height -= top + bottom;
    // The origin moves in by the left and top bezels while the size loses both sides. Panel 6 of a
    // 3x3 wall on 3840x2160, with 20 pixels on each side, gets x 1300, y 740, width 1240 and
    // height 680.
    m_CropX = x + left;
    m_CropY = y + top;
    m_CropWidth = width;
    m_CropHeight = height;
    Publish("videowallCropX", m_CropX);
    Publish("videowallCropY", m_CropY);
    Publish("videowallCropWidth", m_CropWidth);
    Publish("videowallCropHeight", m_CropHeight);
}

// Besides filling the config it sets m_AppliedFormat, which CommitConfig then checks and
// publishes.
void VideoWall::GetVpssConfig(VpssController::VpssConfig_t& config)
{
    // Read once, so that both mode tests below judge the same value.
    const uint32_t mode = m_Mode;
    const DisplayType_e native = DisplayType_e(m_NativeFormat.load());
    const IpmxCommon::VideoInfo_t in = IpmxCommon::GetTranslateVideoInfo(native);
    VpssController::VpssMode_e scaler = VpssController::VPSS_MODE_BYPASS;
    if (mode == 1 || mode == 3)
    {
        m_AppliedFormat = m_PanelFormat;
        const bool differs = Differs(in, IpmxCommon::GetTranslateVideoInfo(DisplayType_e(m_AppliedFormat)));
        // In modes 1 and 3 a matrix other than 1 always crops, even if the cell already has the
        // panel's size. With matrix 1 the whole picture is shown, and the scaler is needed only
        // when the sizes differ.
        if (m_Matrix != 1)
            scaler = VpssController::VPSS_MODE_CROP_SCALER;
        else if (differs)
            scaler = VpssController::VPSS_MODE_SCALER;
    }
    else
    {
        // Outside the wall modes the decoder's output format applies; mode 2 alone may scale to
        // it, and the others stay in bypass.
        m_AppliedFormat = m_DecoderOutputFormat;
        if (mode == 2 && Differs(in, IpmxCommon::GetTranslateVideoInfo(DisplayType_e(m_AppliedFormat))))
            scaler = VpssController::VPSS_MODE_SCALER;
    }
    const DisplayType_e applied = DisplayType_e(m_AppliedFormat);
    const IpmxCommon::VideoInfo_t out = IpmxCommon::GetTranslateVideoInfo(applied);
    const IpmxCommon::VideoAspectRatioInfo_t window = IpmxCommon::GetTranslateVideoAspectRatioInfo(
        IpmxCommon::GetTranslateVideoResolution(native), IpmxCommon::GetTranslateVideoResolution(applied));

    config.mode = scaler;
    config.inputFrameRate = in.frameRate;
    config.colorFormat = VIDEO_CHROMA_RGB;
    config.outputFrameRate = out.frameRate;
    config.outputScanType = out.scanType;
    config.inputX = 0;
    config.inputY = 0;
    config.inputWidth = in.width;
    config.inputHeight = in.height;
    config.outputWidth = out.width;
    config.outputHeight = out.height;
    // The default is a picture that fills the output, with no borders.
    config.region = {ENABLE_OFF, out.width, out.height, 0, 0, 0, 0};
    // Keeping the aspect ratio applies only to whole-picture scaling: the output shrinks to the
    // fitted window and the region carries the borders around it. A window with a side of 0 leaves
    // the full-size output in place.
    if (m_AspectRatioMode == 1 && window.width != 0 && window.height != 0 && scaler == VpssController::VPSS_MODE_SCALER)
    {
        config.outputWidth = window.width;
        config.outputHeight = window.height;
        config.region = {ENABLE_ON, window.width, window.height, window.left, window.right, window.top, window.bottom};
    }
    else if (scaler == VpssController::VPSS_MODE_CROP_SCALER)
    {
        // The crop window replaces the whole picture as input while the output keeps the panel's
        // full size, so the cell is enlarged to fill the panel.
        config.inputX = m_CropX;
        config.inputY = m_CropY;
        config.inputWidth = m_CropWidth;
        config.inputHeight = m_CropHeight;
    }
}

void VideoWall::CommitConfig()
{
    // Lowered before any value is read: a change stored during the commit raises it again and gets
    // a commit of its own.
    if (!m_Changed.exchange(false))
        return;
    UpdateInputConfig();
    VpssController::VpssConfig_t config;
    GetVpssConfig(config);
    const IpmxCommon::VideoInfo_t native = IpmxCommon::GetTranslateVideoInfo(DisplayType_e(m_NativeFormat.load()));
    // A panel whose cell lies outside the received picture would have the scaler read past it.
    const bool outside = config.mode == VpssController::VPSS_MODE_CROP_SCALER &&
                         (uint64_t(config.inputX) + config.inputWidth > native.width ||
                          uint64_t(config.inputY) + config.inputHeight > native.height);
    // The sums above are 64-bit so that a large offset cannot wrap round and pass as inside.
    if (outside)
        m_Log.warn("%s crop x %u y %u width %u height %u lies outside the %ux%u picture; the scaler keeps its setup",
                   "CommitConfig", config.inputX, config.inputY, config.inputWidth, config.inputHeight, native.width,
                   native.height);
    else if (m_AppliedFormat != 0)
        m_Vpss.Configure(config);
    // Published even when the scaler was not configured, whether because the cell lies outside or
    // because the format is 0.
    Publish("videowallVideoOutputFormat", m_AppliedFormat);
    DumpConfig();
}

// Called at the end of a commit, so the crop values logged are the ones this commit computed.
void VideoWall::DumpConfig()
{
    m_Log.debug("%s", "DumpConfig");
    m_Log.debug("%s  videowallMode:[%d]", "DumpConfig", int(m_Mode.load()));
    m_Log.debug("%s  displayMatrix:[%d]", "DumpConfig", int(m_Matrix.load()));
    m_Log.debug("%s  cropX:[%d]", "DumpConfig", int(m_CropX));
    m_Log.debug("%s  cropY:[%d]", "DumpConfig", int(m_CropY));
    m_Log.debug("%s  cropWidth:[%d]", "DumpConfig", int(m_CropWidth));
    m_Log.debug("%s  cropHeight:[%d]", "DumpConfig", int(m_CropHeight));
    m_Log.debug("%s  displayFormat:[%d]", "DumpConfig", int(m_PanelFormat.load()));
    m_Log.debug("%s  panelRotation:[%d]", "DumpConfig", int(m_PanelRotation));
}

uint32_t VideoWall::ReadUnsigned(const std::string& label, const ZEL::COid& instance) const
{
    return HdmiValueText::ReadUnsigned(m_Engine, label, instance);
}

void VideoWall::Publish(const std::string& label, uint32_t value)
{
    HdmiValueText::Publish(m_Engine, label, m_Inst, value);
}
