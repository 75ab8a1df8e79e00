#include "OutputController.h"

#include "CZelServer.h"
#include "DiscoverFeatures.h"
#include "HdmiOutput.h"
#include "IpmxOutput.h"

OutputController::OutputController(ZEL::CZelServer& server, QW::CSchedule& schedule, IpFpgaHal& ipFpgaHal,
                                   MipiControlHal& mipiControlHal, Lt9611uxcControlHal& lt9611uxcControlHal,
                                   Lt86121exControlHal& lt86121exControlHal, DanteAudioHal& danteAudioHal)
    : m_Log(log4cpp::Category::getInstance("kvz.OutputController")),
      m_Server(server),
      m_Engine(server.GetDataEngine()),
      m_Schedule(schedule),
      m_IpFpgaHal(ipFpgaHal),
      m_MipiControlHal(mipiControlHal),
      m_Lt9611uxcControlHal(lt9611uxcControlHal),
      m_Lt86121exControlHal(lt86121exControlHal),
      m_DanteAudioHal(danteAudioHal),
      m_ConfigVars(m_Log, "OutputController", "ConfigVars")
{
    StandInJournal::Built(m_Log, "OutputController");
    m_Engine.CreateGroup("Output", ZEL::COid(".0"), this);
    const DiscoverFeatures& features = DiscoverFeatures::Instance();
    if (features.IsFeatureSupported(DiscoverFeatures::FEATURE_JPEGXS_IPMX))
    {
        m_IpmxOutputs.push_back(
            std::make_unique<IpmxOutput>(m_Server, ZEL::COid(".1"), m_Schedule, m_IpFpgaHal));
    }
    if (features.IsFeatureSupported(DiscoverFeatures::FEATURE_AVC_HEVC))
    {
        m_IpmxOutputs.push_back(
            std::make_unique<IpmxOutput>(m_Server, ZEL::COid(".2"), m_Schedule, m_IpFpgaHal));
    }
    m_HdmiOutputs.push_back(std::make_unique<HdmiOutput>(m_Server, ZEL::COid(".1"), m_Schedule,
                                                         m_MipiControlHal, m_Lt9611uxcControlHal,
                                                         m_Lt86121exControlHal));
}

OutputController::~OutputController()
{
    while (!m_IpmxOutputs.empty())
    {
        m_IpmxOutputs.pop_back();
    }
    m_HdmiOutputs.clear();
    m_Engine.UnregisterHandler(this);
    StandInJournal::Destroyed(m_Log, "OutputController");
}

bool OutputController::GetFlow(OutputType_e, unsigned long, FlowReceiver_t&)
{
    return false;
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
    StandInJournal::Subscribed(m_Log, "OutputController", "ResetHdmi");
    for (const std::unique_ptr<HdmiOutput>& output : m_HdmiOutputs)
    {
        output->SubscribeResetChip(functor);
    }
}

void OutputController::UnsubscribeResetHdmi(const QW::CFunctor<void()>& functor)
{
    StandInJournal::Unsubscribed(m_Log, "OutputController", "ResetHdmi");
    for (const std::unique_ptr<HdmiOutput>& output : m_HdmiOutputs)
    {
        output->UnsubscribeResetChip(functor);
    }
}
