#include "RoutingStandIns.h"

VideoPreview::VideoPreview(ZEL::CServerDataEngine& engine) : m_Engine(engine) {}

void GeneratorInput::SubscribeFlow(const FlowReceiver_t&) {}

void GeneratorInput::UnsubscribeFlow(const FlowReceiver_t&) {}

void GeneratorInput::Enable() {}

void GeneratorInput::Disable() {}

FlowReceiver_t MockOutput::GetFlow() const
{
    return {};
}
