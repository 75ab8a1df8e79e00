// The receiver's reading of uploaded SDP files: Vzm::Sdp's parser, which keeps only descriptions
// it can bound, and the key-exchange lines the SDP intake reads beside it. Every record the parser
// keeps is written again by the builder, and the builder's text reads back to as many records.
//
// Input: the text of an SDP file.

#include "Sdp.h"
#include "SdpInputController.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Vzm::Sdp parsed;
    parsed.SetMessage(text);
    const std::list<Vzm::Sdp::VideoInfo_t> videos = parsed.GetVideoInfo();
    const std::list<Vzm::Sdp::AudioInfo_t> audios = parsed.GetAudioInfo();
    if (videos.size() > Vzm::Sdp::MAX_DESCRIPTIONS || audios.size() > Vzm::Sdp::MAX_DESCRIPTIONS)
        std::abort();

    Vzm::Sdp builder(parsed.GetSessionInfo());
    for (const Vzm::Sdp::VideoInfo_t& video : videos)
        builder.AddVideoInfo(video);
    for (const Vzm::Sdp::AudioInfo_t& audio : audios)
        builder.AddAudioInfo(audio);
    Vzm::Sdp again;
    again.SetMessage(builder.GetMessage());
    if (again.GetVideoInfo().size() != videos.size() || again.GetAudioInfo().size() != audios.size())
        std::abort();

    for (const SdpInputController::HdcpConfig_t& endpoint : SdpInputController::ReadHdcpLines(text))
    {
        if (endpoint.senderIp.find_first_of(" \t\r\n") != std::string::npos ||
            endpoint.senderPort.find_first_not_of("0123456789") != std::string::npos)
            std::abort();
    }
    return 0;
}
