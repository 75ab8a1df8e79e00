#pragma once

#include "VcuDecoder.h"
#include "VideoCodecDecoder.h"

// The VCU decoder engine behind the framework's H.264 and HEVC decoder interfaces. The decoder
// service builds its engine directly; these adapters serve the framework's own chains.
template <class Base, Vcu::Codec_e Codec>
class VcuCodecDecoder : public Base
{
public:
    VcuCodecDecoder() : m_Engine(Codec) {}

    void Configure(const Vzm::VideoDecoder::Config_t& config) override { m_Engine.Configure(config); }
    void PutAu(const Vzm::VideoAccessUnit& unit) override { m_Engine.PutAu(unit); }
    void Subscribe(const Vzm::VideoCodecDecoder::PictureFunctor_t& functor) override { m_Engine.Subscribe(functor); }
    void Unsubscribe(const Vzm::VideoCodecDecoder::PictureFunctor_t& functor) override
    {
        m_Engine.Unsubscribe(functor);
    }
    void Drain() override { m_Engine.Drain(); }
    void AllowInputBlocking(bool allowed) override { m_Engine.AllowInputBlocking(allowed); }

private:
    VcuDecoder m_Engine;
};

class VcuAvcDecoder : public VcuCodecDecoder<Vzm::AvcDecoder, Vcu::CODEC_AVC>
{
};

class VcuHevcDecoder : public VcuCodecDecoder<Vzm::HevcDecoder, Vcu::CODEC_HEVC>
{
};
