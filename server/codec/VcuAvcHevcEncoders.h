#pragma once

#include "VcuEncoder.h"
#include "VideoCodecEncoder.h"

// The VCU encoder engine behind the framework's H.264 and HEVC encoder interfaces. The encoder
// service builds its engine directly; these adapters serve the framework's own chains.
template <class Base, Vcu::Codec_e Codec>
class VcuCodecEncoder : public Base
{
public:
    VcuCodecEncoder() : m_Engine(Codec) {}

    void Configure(const Vzm::VideoEncoder::VideoEncoderConfig_t& config) override { m_Engine.Configure(config); }
    void PutPicture(const Vzm::Picture& picture) override { m_Engine.PutPicture(picture); }
    void Subscribe(const Vzm::VideoCodecEncoder::AccessUnitFunctor_t& functor) override { m_Engine.Subscribe(functor); }
    void Unsubscribe(const Vzm::VideoCodecEncoder::AccessUnitFunctor_t& functor) override
    {
        m_Engine.Unsubscribe(functor);
    }
    void Start() override { m_Engine.Start(); }
    void Drain() override { m_Engine.Drain(); }
    void AllowInputBlocking(bool allowed) override { m_Engine.AllowInputBlocking(allowed); }

private:
    VcuEncoder m_Engine;
};

class VcuAvcEncoder : public VcuCodecEncoder<Vzm::AvcEncoder, Vcu::CODEC_AVC>
{
};

class VcuHevcEncoder : public VcuCodecEncoder<Vzm::HevcEncoder, Vcu::CODEC_HEVC>
{
};
