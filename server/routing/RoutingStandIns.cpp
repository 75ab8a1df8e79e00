#include "RoutingStandIns.h"

NdiInput::NdiInput(ZEL::CZelServer& server, const ZEL::COid& instance, QW::CSchedule& schedule)
    : m_Server(server), m_Inst(instance), m_Schedule(schedule)
{
}

NdiOutput::NdiOutput(ZEL::CZelServer& server, const ZEL::COid& instance, QW::CSchedule& schedule)
    : m_Server(server), m_Inst(instance), m_Schedule(schedule)
{
}

VideoPreview::VideoPreview(ZEL::CServerDataEngine& engine) : m_Engine(engine) {}

void GeneratorInput::SubscribeFlow(const FlowReceiver_t&) {}

void GeneratorInput::UnsubscribeFlow(const FlowReceiver_t&) {}

void GeneratorInput::Enable() {}

void GeneratorInput::Disable() {}

FlowReceiver_t MockOutput::GetFlow() const
{
    return {};
}
