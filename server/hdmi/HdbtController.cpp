#include "HdbtController.h"

#include <map>

#include "CServerDataEngine.h"
#include "CThread.h"
#include "CommonInterface.h"
#include "HdmiValueText.h"
#include "IMemAdapter.h"
#include "Nca9555ControlHal.h"
#include "ProductConstants.h"

namespace
{
const ZEL::COid UNIT_INST(".0");
const ZEL::COid AV_INST(".1");

// Chroma factor by VideoChromaFormat_e, bits per component by VideoColorDepth_e.
const std::map<uint32_t, float>& ChromaFactors()
{
    static const std::map<uint32_t, float> factors = {{1, 1.0f}, {2, 0.5f}, {3, 2.0f / 3.0f}, {4, 1.0f}};
    return factors;
}

const std::map<uint32_t, uint32_t>& DepthBits()
{
    static const std::map<uint32_t, uint32_t> bits = {{1, 8}, {2, 10}, {3, 12}};
    return bits;
}
}  // namespace

HdbtController::HdbtController(ZEL::CServerDataEngine& engine, QW::CSchedule& schedule, IMemAdapter& mem,
                               Nca9555ControlHal& expanders)
    : m_Log(log4cpp::Category::getInstance("kvz.hdbtController")),
      m_Engine(engine),
      m_Schedule(schedule),
      m_Mem(mem),
      m_Expanders(expanders)
{
    m_UnitMode = CommonInterface::GetUnitMode(m_Engine, m_Log);
    m_Engine.CreateGroup("Hdbt", UNIT_INST, this, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    m_Expanders.InitIo();
    if (m_UnitMode == UNIT_MODE_ENCODER)
    {
        m_Expanders.SetHdbtRxMode();
        m_ConnectionLabel = "hdmiinputConnectionStatus";
        m_HdcpLabel = "hdmiinputVideoHdcp";
    }
    else
    {
        m_Expanders.SetHdbtTxMode();
        m_ConnectionLabel = "hdmioutputConnectionStatus";
        m_HdcpLabel = "hdmioutputVideoHdcp";
    }
    m_Engine.Subscribe(m_ConnectionLabel, this, AV_INST);
    m_Engine.Subscribe(m_HdcpLabel, this, AV_INST);
    QW::CThread::Sleep(START_DELAY_MS);
    m_Expanders.EnableRs232();
    m_Mem.Write(INIT_REG, 1);
    m_Mem.Write(CONTROL_REG, CONTROL_IDLE);
    m_Mem.Write(RESET_REG, 0);
    UpdateVars();
    ArmPoll();
}

HdbtController::~HdbtController()
{
    m_Work.Close();
    m_PollEvent.Cancel();
    m_Engine.Unsubscribe(m_ConnectionLabel, this, AV_INST);
    m_Engine.Unsubscribe(m_HdcpLabel, this, AV_INST);
    m_Engine.UnregisterHandler(this);
    m_Schedule.Flush();
}

void HdbtController::ArmPoll()
{
    m_PollEvent.Cancel();
    m_PollEvent = m_Work.Post([this] { UpdateStatus(); }, POLL_PERIOD_MS, true);
}

void HdbtController::PseSwitch(int32_t value)
{
    m_Expanders.PseSwitch(value == 1 ? Nca9555ControlHal::ENABLE : Nca9555ControlHal::DISABLE);
}

void HdbtController::PseModeSelect(int32_t value)
{
    m_Expanders.PseModeSelect(value != 0 ? Nca9555ControlHal::PSE_MODE_1 : Nca9555ControlHal::PSE_MODE_0);
}

void HdbtController::UpdateVars()
{
    PseSwitch(m_Engine.GetVar(DB_AUTH_USER, "hdbtPseEnable", UNIT_INST).Val().ToInt32(0));
    PseModeSelect(m_Engine.GetVar(DB_AUTH_USER, "hdbtPseModeSelect", UNIT_INST).Val().ToInt32(0));
}

void HdbtController::HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                                 const std::string& newValue, const ZEL::CParam&)
{
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s, inst %s, oldVal %s, newVal %s", "HandleEvent", label.c_str(),
                    inst.OidStr().c_str(), oldValue.c_str(), newValue.c_str());
    if (label == "hdmiinputVideoHdcp" || label == "hdmioutputVideoHdcp")
        m_HdmiVideoHdcp = HdmiValueText::Parse(newValue);
    else if (label != "hdmiinputConnectionStatus" && label != "hdmioutputConnectionStatus")
        return;
    // The next poll follows a full period after the change.
    ArmPoll();
}

void HdbtController::ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS&, ZEL::CServerDataEngine&)
{
    const std::string& label = ops.Label();
    m_Log.debug("%s(%u) %s HdbtController index %d", "ExecuteOp", unsigned(__LINE__), label.c_str(),
                int(ops.Value().ToUInt32(0)));
    if (label == "hdbtPseEnable")
        PseSwitch(ops.Value().ToInt32(0));
    else if (label == "hdbtPseModeSelect")
        PseModeSelect(ops.Value().ToInt32(0));
}

bool HdbtController::LinkSpeed(uint32_t chroma, uint32_t depth, uint32_t counter, uint32_t& speed)
{
    const auto factor = ChromaFactors().find(chroma);
    const auto bits = DepthBits().find(depth);
    if (factor == ChromaFactors().end() || bits == DepthBits().end())
        return false;
    const uint32_t raw = bits->second * counter * 24u;
    speed = static_cast<uint32_t>(static_cast<float>(raw) * factor->second);
    return true;
}

void HdbtController::UpdateStatus()
{
    const uint32_t status = m_Mem.Read(STATUS_REG);
    const bool hdcp = m_HdmiVideoHdcp.load() == 1;
    uint32_t link = LINK_NONE;
    if ((status & 1u) != 0)
        link = hdcp ? LINK_UP_HDCP : LINK_UP;
    const uint32_t chroma = HdmiValueText::ReadUnsigned(m_Engine, "inputselectionActiveVideoChromaFormat", UNIT_INST);
    const uint32_t depth = HdmiValueText::ReadUnsigned(m_Engine, "inputselectionActiveVideoColorDepth", UNIT_INST);
    // Video without a figure (none, or a format the tables do not hold) leaves everything as it is.
    uint32_t speed = 0;
    if (!LinkSpeed(chroma, depth, 0, speed))
        return;
    const uint32_t counter = m_Mem.Read(COUNTER_REG);
    if (link == LINK_NONE || (status & 2u) == 0)
    {
        m_Mem.Write(CONTROL_REG, CONTROL_IDLE);
        speed = 0;
    }
    else
    {
        m_Mem.Write(CONTROL_REG, hdcp ? CONTROL_LINK_HDCP : CONTROL_LINK);
        LinkSpeed(chroma, depth, counter, speed);
    }
    HdmiValueText::Publish(m_Engine, "hdbtConnectLinkSpeedStatus", UNIT_INST, speed);
    HdmiValueText::Publish(m_Engine, "hdbtConnectLinkStatus", UNIT_INST, link);
}

void HdbtController::SetHdbtRxMode() { m_Expanders.SetHdbtRxMode(); }

void HdbtController::SetHdbtTxMode() { m_Expanders.SetHdbtTxMode(); }
