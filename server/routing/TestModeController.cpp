#include "TestModeController.h"

#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "CommonInterface.h"
#include "DiscoverFeatures.h"
#include "IpmxCommon.h"
#include "ProductConstants.h"

namespace
{
constexpr const char* ENCODE_ENABLE = "testmodeencodeEnable";
constexpr const char* DECODE_ENABLE = "testmodedecodeEnable";
const ZEL::COid NEIGHBOUR_INST(".1");
}  // namespace

TestModeController::TestModeController(const ZEL::COid& instance, ZEL::CZelServer& server,
                                       QW::CSchedule& schedule, IpmxFpgaHal& ipmxFpgaHal)
    : m_Log(log4cpp::Category::getInstance("kvz.testmodeController")),
      m_Server(server),
      m_Engine(server.GetDataEngine()),
      m_Schedule(schedule),
      m_IpmxFpgaHal(ipmxFpgaHal),
      m_Inst(instance),
      m_JpegXsSupported(DiscoverFeatures::Instance().IsFeatureSupported(DiscoverFeatures::FEATURE_JPEGXS_IPMX))
{
    m_Server.RegZelEventHandler(this);
    m_UnitMode = CommonInterface::GetUnitMode(m_Engine, m_Log);
    BuildDataGroup();
    std::lock_guard<std::mutex> hold(m_Mutex);
    UpdateVars();
    Post(m_CommitEvent, &TestModeController::CommitConfig, 0);
}

TestModeController::~TestModeController()
{
    m_Server.UnregZelEventHandler(this);
    m_Engine.UnregisterHandler(this);
    m_Work.Close();
    {
        std::lock_guard<std::mutex> hold(m_Mutex);
        m_CommitEvent.Cancel();
        m_StatusEvent.Cancel();
    }
    // A commit or status run going on now ends before the members go.
    m_Schedule.Flush();
}

void TestModeController::BuildDataGroup()
{
    if (m_UnitMode == UNIT_MODE_ENCODER)
        m_Engine.CreateGroup("TestModeEncode", m_Inst, this);
    else if (m_UnitMode == UNIT_MODE_DECODER)
        m_Engine.CreateGroup("TestModeDecode", m_Inst, this);
}

void TestModeController::UpdateVars()
{
    if (m_UnitMode == UNIT_MODE_ENCODER)
        m_Enable = ReadUnsigned(ENCODE_ENABLE, m_Inst);
    else if (m_UnitMode == UNIT_MODE_DECODER)
        m_Enable = ReadUnsigned(DECODE_ENABLE, m_Inst);
    m_Changed = true;
}

void TestModeController::HandleEvent(const std::string&, const ZEL::COid&, const std::string&,
                                     const std::string&, const ZEL::CParam&)
{
}

void TestModeController::ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS&, ZEL::CServerDataEngine&)
{
    m_Log.debug("%s(%u) %s", "ExecuteOp", __LINE__, ops.Label().c_str());
    if (ops.Label() != ENCODE_ENABLE && ops.Label() != DECODE_ENABLE)
        return;
    const uint32_t value = ops.Value().ToUInt32(0);
    std::lock_guard<std::mutex> hold(m_Mutex);
    if (value != m_Enable)
    {
        m_Enable = value;
        m_Changed = true;
    }
}

void TestModeController::HandleZelEvent(ZelEvent_e event)
{
    if (event != ZEL_EVENT_END_OF_TXN)
        return;
    std::lock_guard<std::mutex> hold(m_Mutex);
    if (!m_Changed)
        return;
    m_StatusEvent.Cancel();
    m_CommitEvent.Cancel();
    Post(m_CommitEvent, &TestModeController::CommitConfig, 0);
}

void TestModeController::CommitConfig()
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    if (!m_Changed)
        return;
    if (m_UnitMode == UNIT_MODE_NONE || m_UnitMode == UNIT_MODE_INVALID)
        m_Log.error("%s(%u) Unit mode(%u) is not invalid", "CommitConfig", __LINE__, unsigned(m_UnitMode));
    // Off, nothing is posted: the chain that the transaction's end cancelled stays stopped.
    if (m_Enable == ENABLE_ON)
    {
        m_StatusEvent.Cancel();
        Post(m_StatusEvent, &TestModeController::UpdateStatus, 0);
    }
    m_Changed = false;
}

void TestModeController::UpdateStatus()
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    uint32_t format = 0;
    uint32_t chroma = 0;
    uint32_t depth = 0;
    std::string prefix;
    if (m_UnitMode == UNIT_MODE_DECODER)
    {
        format = ReadUnsigned("videowallVideoOutputFormat", NEIGHBOUR_INST);
        if (format == 0)
            format = IpmxCommon::GetTranslateVideoFormat(
                VideoResolution_e(ReadUnsigned("videodecodeManualResolution", NEIGHBOUR_INST)),
                VideoFrameRate_e(ReadUnsigned("videodecodeManualFrameRate", NEIGHBOUR_INST)));
        chroma = ReadUnsigned("videodecodeOutputChromaFormat", NEIGHBOUR_INST);
        depth = ReadUnsigned("videodecodeOutputColorDepth", NEIGHBOUR_INST);
        if (chroma == 0)
            chroma = VIDEO_CHROMA_YCBCR422;
        if (depth == 0)
            depth = VIDEO_COLOR_DEPTH_10;
        prefix = "testmodedecode";
    }
    else if (m_UnitMode == UNIT_MODE_ENCODER)
    {
        const ZEL::COid encoder(m_JpegXsSupported ? ".1" : ".2");
        format = ReadUnsigned("hdmiinputVideoFormat", NEIGHBOUR_INST);
        if (format == 0)
            format = IpmxCommon::GetTranslateVideoFormat(
                VideoResolution_e(ReadUnsigned("videoencodeManualResolution", encoder)),
                VideoFrameRate_e(ReadUnsigned("videoencodeManualFrameRate", encoder)));
        VideoChromaFormat_e inputChroma = VIDEO_CHROMA_NONE;
        VideoColorDepth_e inputDepth = VIDEO_COLOR_DEPTH_NONE;
        CommonInterface::GetTranslateInputVideoChromaFormat(
            VideoChromaFormat_e(ReadUnsigned("hdmiinputVideoChromaFormat", NEIGHBOUR_INST)),
            VideoColorDepth_e(ReadUnsigned("hdmiinputVideoBitDepth", NEIGHBOUR_INST)), inputChroma, inputDepth);
        chroma = inputChroma != VIDEO_CHROMA_NONE ? inputChroma : ReadUnsigned("videoencodeChromaFormat", encoder);
        depth = inputDepth != VIDEO_COLOR_DEPTH_NONE ? inputDepth : ReadUnsigned("videoencodeColorDepth", encoder);
        prefix = "testmodeencode";
    }
    else
    {
        return;
    }
    Publish(prefix + "VideoFormat", format);
    Publish(prefix + "VideoChromaFormat", chroma);
    Publish(prefix + "VideoColorDepth", depth);
    Post(m_StatusEvent, &TestModeController::UpdateStatus, STATUS_PERIOD_MS);
}

void TestModeController::Post(QW::CSchedule::CEvent& event, void (TestModeController::*work)(), uint32_t delayMs)
{
    event = m_Work.Post([this, work] { (this->*work)(); }, delayMs);
}

uint32_t TestModeController::ReadUnsigned(const std::string& label, const ZEL::COid& instance) const
{
    return m_Engine.GetVar(DB_AUTH_USER, label, instance, true).Val().ToUInt32(0);
}

void TestModeController::Publish(const std::string& label, uint32_t value)
{
    m_Engine.UpdateVar(label, m_Inst, std::to_string(value));
}
