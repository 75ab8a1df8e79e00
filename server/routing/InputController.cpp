#include "InputController.h"

#include <iterator>

#include "CZelServer.h"
#include "DiscoverFeatures.h"
#include "HdmiInputSource.h"
#include "IpmxInputSource.h"
#include "StandInJournal.h"

namespace
{
const ZEL::COid UNIT_INST(".0");
}  // namespace

InputController::InputController(ZEL::CZelServer& server, QW::CSchedule& schedule, IpFpgaHal& ipFpgaHal,
                                 St20227FpgaHal& st20227FpgaHal, Lt8668sxControlHal& lt8668sxControlHal,
                                 MipiControlHal& mipiControlHal, DigitalAudioHal& digitalAudioHal,
                                 DanteAudioHal& danteAudioHal, VideoInputFpgaHal& videoInputFpgaHal)
    : m_Log(log4cpp::Category::getInstance("kvz.InputController")),
      m_Server(server),
      m_Engine(server.GetDataEngine()),
      m_Schedule(schedule),
      m_IpFpgaHal(ipFpgaHal),
      m_St20227FpgaHal(st20227FpgaHal),
      m_Lt8668sxControlHal(lt8668sxControlHal),
      m_MipiControlHal(mipiControlHal),
      m_DigitalAudioHal(digitalAudioHal),
      m_DanteAudioHal(danteAudioHal),
      m_VideoInputFpgaHal(videoInputFpgaHal)
{
    StandInJournal::Built(m_Log, "InputController");
    m_Engine.CreateGroup("InputSelection", UNIT_INST, this);
    m_Engine.CreateGroup("Igmp", ZEL::COid(".1"), this);
    // The IP inputs insert their rows into the list, so it exists before they are built.
    m_Engine.CreateList("IpmxInput", UNIT_INST, this);
    m_HdmiInputs.push_back(std::make_unique<HdmiInputSource>(
        m_Server, ZEL::COid(".1"), m_Schedule, m_Lt8668sxControlHal, m_MipiControlHal, m_DigitalAudioHal));
    const DiscoverFeatures& features = DiscoverFeatures::Instance();
    if (features.IsFeatureSupported(DiscoverFeatures::FEATURE_JPEGXS_IPMX))
    {
        m_IpmxInputs[AV_GROUP_JPEGXS] = std::make_unique<IpmxInputSource>(
            m_Server, ZEL::COid(".0.1"), m_Schedule, m_IpFpgaHal, m_St20227FpgaHal);
    }
    if (features.IsFeatureSupported(DiscoverFeatures::FEATURE_AVC_HEVC))
    {
        m_IpmxInputs[AV_GROUP_AVCHEVC] = std::make_unique<IpmxInputSource>(
            m_Server, ZEL::COid(".0.2"), m_Schedule, m_IpFpgaHal, m_St20227FpgaHal);
    }
}

InputController::~InputController()
{
    // The IP inputs go in reverse order of building, while the list they live in is still held.
    while (!m_IpmxInputs.empty())
    {
        m_IpmxInputs.erase(std::prev(m_IpmxInputs.end()));
    }
    m_HdmiInputs.clear();
    m_Engine.UnregisterHandler(this);
    StandInJournal::Destroyed(m_Log, "InputController");
}

bool InputController::SubscribeFlow(InputType_e, unsigned long, const FlowReceiver_t&)
{
    return false;
}

bool InputController::UnsubscribeFlow(InputType_e, unsigned long, const FlowReceiver_t&)
{
    return false;
}

void InputController::SubscribeStreamChanged(const QW::CFunctor<void()>& functor)
{
    StandInJournal::Subscribed(m_Log, "InputController", "StreamChanged");
    const auto input = m_IpmxInputs.find(AV_GROUP_AVCHEVC);
    if (input != m_IpmxInputs.end())
    {
        input->second->SubscribeStreamChanged(functor);
    }
}

void InputController::UnsubscribeStreamChanged(const QW::CFunctor<void()>& functor)
{
    StandInJournal::Unsubscribed(m_Log, "InputController", "StreamChanged");
    const auto input = m_IpmxInputs.find(AV_GROUP_AVCHEVC);
    if (input != m_IpmxInputs.end())
    {
        input->second->UnsubscribeStreamChanged(functor);
    }
}
