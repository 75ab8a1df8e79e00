#pragma once

// Stand-ins of the inputs and outputs the input and output controllers own whose subsystems come
// later: each takes its real constructor's arguments and does nothing else yet.

#include "COid.h"
#include "FlowReceiver_t.h"

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// The JPEG preview of the active input comes with the preview.
class VideoPreview
{
public:
    explicit VideoPreview(ZEL::CServerDataEngine& engine);
    VideoPreview(const VideoPreview&) = delete;
    VideoPreview& operator=(const VideoPreview&) = delete;

private:
    [[maybe_unused]] ZEL::CServerDataEngine& m_Engine;
};

// The software test generator of the media flows; nothing builds one yet.
class GeneratorInput
{
public:
    GeneratorInput() = default;
    GeneratorInput(const GeneratorInput&) = delete;
    GeneratorInput& operator=(const GeneratorInput&) = delete;

    void SubscribeFlow(const FlowReceiver_t& receiver);
    void UnsubscribeFlow(const FlowReceiver_t& receiver);
    void Enable();
    void Disable();
};

// The software mock output of the media flows; nothing builds one yet.
class MockOutput
{
public:
    MockOutput() = default;
    MockOutput(const MockOutput&) = delete;
    MockOutput& operator=(const MockOutput&) = delete;

    FlowReceiver_t GetFlow() const;
};
