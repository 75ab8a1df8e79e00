#include "OutputController.h"

#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "CommonInterface.h"
#include "DanteAudioOutput.h"
#include "DiscoverFeatures.h"
#include "HdmiOutput.h"
#include "HdmiValueText.h"
#include "IpmxOutput.h"

namespace
{
const ZEL::COid UNIT_INST(".0");
const ZEL::COid NEIGHBOUR_INST(".1");
}  // namespace

OutputController::OutputController(ZEL::CZelServer& server, QW::CSchedule& schedule, IpFpgaHal& ipFpgaHal,
                                   MipiControlHal& mipiControlHal, Lt9611uxcControlHal& lt9611uxcControlHal,
                                   Lt86121exControlHal& lt86121exControlHal, DanteAudioHal& danteAudioHal)
    : m_Log(log4cpp::Category::getInstance("kvz.OutputController")),
      m_Engine(server.GetDataEngine()),
      m_Schedule(schedule),
      m_IpFpgaHal(ipFpgaHal),
      m_MipiControlHal(mipiControlHal),
      m_Inst(UNIT_INST)
{
    m_Engine.CreateGroup("Output", m_Inst, this);
    m_UnitMode = CommonInterface::GetUnitMode(m_Engine, m_Log);
    UpdateVars();
    BuildOutputs(server, lt9611uxcControlHal, lt86121exControlHal, danteAudioHal);
    m_Watched = Watched();
    for (const auto& [label, instance] : m_Watched)
        m_Engine.Subscribe(label, this, instance);
}

OutputController::~OutputController()
{
    for (const auto& [label, instance] : m_Watched)
        m_Engine.Unsubscribe(label, this, instance);
    m_Engine.UnregisterHandler(this);
    m_Work.Close();
    // A commit running now ends before the outputs go.
    m_Schedule.Flush();
    m_DanteOutputs.clear();
    m_NdiOutputs.clear();
    while (!m_IpmxOutputs.empty())
        m_IpmxOutputs.pop_back();
    m_HdmiOutputs.clear();
    m_MockOutputs.clear();
    m_ConfigVars.Clear();
}

std::vector<std::pair<const char*, const char*>> OutputController::Watched() const
{
    std::vector<std::pair<const char*, const char*>> watched = {
        {"inputselectionActiveSrc", ".%"},
        {"hdmiinputVideoFormat", ".1"},
        {"hdmiinputVideoChromaFormat", ".1"},
        {"hdmiinputVideoBitDepth", ".1"},
        {"hdmiinputVideoTimingStandard", ".1"},
        {"inputselectionActiveVideoFormat", ".0"},
        {"inputselectionActiveVideoChromaFormat", ".0"},
        {"inputselectionActiveVideoColorDepth", ".0"},
    };
    if (m_UnitMode == UNIT_MODE_DECODER)
    {
        for (const char* label : {"testmodedecodeEnable", "testmodedecodeVideoFormat", "testmodedecodeVideoChromaFormat",
                                  "testmodedecodeVideoColorDepth", "videowallVideoOutputFormat",
                                  "videodecodeOutputTimingStandard", "videodecodeOutputChromaFormat",
                                  "videodecodeOutputColorDepth", "videodecodeConvertOutputChromaFormat",
                                  "videodecodeConvertOutputColorDepth"})
            watched.emplace_back(label, ".1");
    }
    return watched;
}

void OutputController::BuildOutputs(ZEL::CZelServer& server, Lt9611uxcControlHal& lt9611uxcControlHal,
                                    Lt86121exControlHal& lt86121exControlHal, DanteAudioHal& danteAudioHal)
{
    const DiscoverFeatures& features = DiscoverFeatures::Instance();
    if (features.IsFeatureSupported(DiscoverFeatures::FEATURE_JPEGXS_IPMX))
        m_IpmxOutputs.push_back(std::make_unique<IpmxOutput>(server, ZEL::COid(".1"), m_Schedule, m_IpFpgaHal));
    if (features.IsFeatureSupported(DiscoverFeatures::FEATURE_AVC_HEVC))
        m_IpmxOutputs.push_back(std::make_unique<IpmxOutput>(server, ZEL::COid(".2"), m_Schedule, m_IpFpgaHal));
    if (features.IsFeatureSupported(DiscoverFeatures::FEATURE_DANTE_AUDIO))
        m_DanteOutputs.push_back(std::make_unique<DanteAudioOutput>(server, NEIGHBOUR_INST, m_Schedule, danteAudioHal));
    m_NdiOutputs.push_back(std::make_unique<NdiOutput>(server, NEIGHBOUR_INST, m_Schedule));
    m_HdmiOutputs.push_back(std::make_unique<HdmiOutput>(server, NEIGHBOUR_INST, m_Schedule, m_MipiControlHal,
                                                         lt9611uxcControlHal, lt86121exControlHal));
}

void OutputController::UpdateVars()
{
    m_ActiveSource = ReadUnsigned("inputselectionActiveSrc", UNIT_INST);
    bool sourceRead = false;
    if (m_UnitMode == UNIT_MODE_DECODER)
    {
        m_DecoderTestMode = ReadUnsigned("testmodedecodeEnable", NEIGHBOUR_INST);
        if (m_DecoderTestMode == ENABLE_ON)
        {
            m_Format = ReadUnsigned("testmodedecodeVideoFormat", NEIGHBOUR_INST);
            m_Chroma = ReadUnsigned("testmodedecodeVideoChromaFormat", NEIGHBOUR_INST);
            m_Depth = ReadUnsigned("testmodedecodeVideoColorDepth", NEIGHBOUR_INST);
            m_ProcessChroma = m_Chroma.load();
            m_ProcessDepth = m_Depth.load();
            sourceRead = true;
        }
    }
    if (!sourceRead)
    {
        const uint32_t source = m_ActiveSource;
        if (source == INPUT_TYPE_HDMI || source == INPUT_TYPE_USBC)
        {
            m_Format = ReadUnsigned("hdmiinputVideoFormat", NEIGHBOUR_INST);
            m_TimingStd = ReadUnsigned("hdmiinputVideoTimingStandard", NEIGHBOUR_INST);
            m_Chroma = ReadUnsigned("hdmiinputVideoChromaFormat", NEIGHBOUR_INST);
            m_Depth = ReadUnsigned("hdmiinputVideoBitDepth", NEIGHBOUR_INST);
            m_ProcessChroma = m_Chroma.load();
            m_ProcessDepth = m_Depth.load();
        }
        else if (source == INPUT_TYPE_IP)
        {
            m_Format = ReadUnsigned("videowallVideoOutputFormat", NEIGHBOUR_INST);
            m_TimingStd = ReadUnsigned("videodecodeOutputTimingStandard", NEIGHBOUR_INST);
            m_Chroma = ReadUnsigned("videodecodeOutputChromaFormat", NEIGHBOUR_INST);
            m_Depth = ReadUnsigned("videodecodeOutputColorDepth", NEIGHBOUR_INST);
            m_ProcessChroma = ReadUnsigned("videodecodeConvertOutputChromaFormat", NEIGHBOUR_INST);
            m_ProcessDepth = ReadUnsigned("videodecodeConvertOutputColorDepth", NEIGHBOUR_INST);
        }
        // The pairs count as unknown only when both words are 0.
        if (m_Chroma == 0 && m_Depth == 0)
        {
            m_Chroma = ReadUnsigned("inputselectionActiveVideoChromaFormat", UNIT_INST);
            m_Depth = ReadUnsigned("inputselectionActiveVideoColorDepth", UNIT_INST);
        }
        if (m_ProcessChroma == 0 && m_ProcessDepth == 0)
        {
            m_ProcessChroma = ReadUnsigned("inputselectionActiveVideoChromaFormat", UNIT_INST);
            m_ProcessDepth = ReadUnsigned("inputselectionActiveVideoColorDepth", UNIT_INST);
        }
        if (m_Format == 0)
            m_Format = ReadUnsigned("inputselectionActiveVideoFormat", UNIT_INST);
    }
    const std::pair<const char*, const Value_t*> published[] = {
        {"outputVideoFormat", &m_Format},
        {"outputVideoTimingStandard", &m_TimingStd},
        {"outputVideoChromaFormat", &m_Chroma},
        {"outputVideoColorDepth", &m_Depth},
        {"outputVideoProcessChromaFormat", &m_ProcessChroma},
        {"outputVideoProcessColorDepth", &m_ProcessDepth},
    };
    for (const auto& [label, value] : published)
        HdmiValueText::Publish(m_Engine, label, m_Inst, value->load());
    HdmiValueText::Publish(m_Engine, "hdmioutputVideoFormat", NEIGHBOUR_INST, m_Format);

    ConfigVars_t config;
    for (const char* key : {"outputVideoMode", "outputVideoModeTimeout", "outputHdmi5vCloseTimeout"})
        config[key] = ReadUnsigned(key, m_Inst);
    m_ConfigVars(config);
}

void OutputController::CommitConfig()
{
    if (m_Changed.exchange(false))
        UpdateVars();
}

void OutputController::Store(Value_t& member, uint32_t value)
{
    if (member.exchange(value) != value)
        m_Changed = true;
}

void OutputController::HandleEvent(const std::string& label, const ZEL::COid& instance, const std::string& oldValue,
                                   const std::string& newValue, const ZEL::CParam&)
{
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s, inst %s, oldVal %s, newVal %s", "HandleEvent", label.c_str(),
                    instance.OidStr().c_str(), oldValue.c_str(), newValue.c_str());
    const uint32_t value = HdmiValueText::Parse(newValue);
    const uint32_t source = m_ActiveSource;
    const bool local = source == INPUT_TYPE_HDMI || source == INPUT_TYPE_USBC;
    const bool ip = source == INPUT_TYPE_IP;
    // A stored value and, where the row's condition fails, nothing; the commit is posted either way.
    const auto storeIf = [this, value](bool condition, Value_t& member)
    {
        if (condition && value != 0)
            Store(member, value);
    };
    if (label == "inputselectionActiveSrc")
        storeIf(true, m_ActiveSource);
    else if (label == "testmodedecodeEnable")
        storeIf(true, m_DecoderTestMode);
    else if (label == "testmodedecodeVideoFormat" || label == "testmodedecodeVideoChromaFormat" ||
             label == "testmodedecodeVideoColorDepth")
    {
        if (value == 0 || m_DecoderTestMode != ENABLE_ON)
            return;
        m_Changed = true;
    }
    else if (label == "hdmiinputVideoFormat")
        storeIf(local, m_Format);
    else if (label == "hdmiinputVideoChromaFormat")
        storeIf(local, m_Chroma);
    else if (label == "hdmiinputVideoBitDepth")
        storeIf(local, m_Depth);
    else if (label == "videowallVideoOutputFormat")
        storeIf(ip, m_Format);
    else if (label == "videodecodeOutputTimingStandard" || label == "hdmiinputVideoTimingStandard")
        storeIf(true, m_TimingStd);
    else if (label == "videodecodeOutputChromaFormat")
        storeIf(ip, m_Chroma);
    else if (label == "videodecodeOutputColorDepth")
        storeIf(ip, m_Depth);
    else if (label == "videodecodeConvertOutputChromaFormat")
        storeIf(ip, m_ProcessChroma);
    else if (label == "videodecodeConvertOutputColorDepth")
        storeIf(ip, m_ProcessDepth);
    else if (label == "inputselectionActiveVideoFormat" || label == "inputselectionActiveVideoChromaFormat" ||
             label == "inputselectionActiveVideoColorDepth")
        m_Changed = true;
    else
        return;
    m_Work.Post([this] { CommitConfig(); });
}

bool OutputController::GetFlow(OutputType_e type, unsigned long index, FlowReceiver_t& receiver)
{
    if (type != OUTPUT_TYPE_TEST || index >= m_MockOutputs.size())
        return false;
    receiver = m_MockOutputs[index]->GetFlow();
    return true;
}

void OutputController::SubscribeConfigVars(const QW::CFunctor<void(ConfigVars_t)>& functor)
{
    m_ConfigVars.Subscribe(functor);
}

void OutputController::UnsubscribeConfigVars(const QW::CFunctor<void(ConfigVars_t)>& functor)
{
    m_ConfigVars.Unsubscribe(functor);
}

void OutputController::SubscribeResetHdmi(const QW::CFunctor<void()>& functor)
{
    for (const std::unique_ptr<HdmiOutput>& output : m_HdmiOutputs)
        output->SubscribeResetChip(functor);
}

void OutputController::UnsubscribeResetHdmi(const QW::CFunctor<void()>& functor)
{
    for (const std::unique_ptr<HdmiOutput>& output : m_HdmiOutputs)
        output->UnsubscribeResetChip(functor);
}

uint32_t OutputController::ReadUnsigned(const std::string& label, const ZEL::COid& instance) const
{
    return HdmiValueText::ReadUnsigned(m_Engine, label, instance);
}
