// The SDP texts: a rebuild of the sender's builder (two video and two audio descriptions, as every
// watched change makes one), the texts a generation request takes from it with the line inserts,
// and the receiver's parse of an uploaded file of that size.
#include <benchmark/benchmark.h>

#include <string>

#include "Sdp.h"
#include "SdpController.h"

namespace
{
Vzm::Sdp::SessionInfo_t Session()
{
    Vzm::Sdp::SessionInfo_t session;
    session.sessionName = "enc1";
    session.sessionId = "1804289383";
    session.sessionVersion = "1";
    session.originAddress = "192.168.1.10";
    session.originUser = "username";
    return session;
}

// The two video paths differ in destination address and path index only, and the audio paths also
// in their attribute codes. Rebuild times this whole function, Session included, while the other
// benchmarks call it once before their loops.
Vzm::Sdp Build()
{
    Vzm::Sdp sdp(Session());
    sdp.SetRedundancy(false);
    for (uint32_t path = 0; path < 2; ++path)
    {
        Vzm::Sdp::VideoInfo_t video;
        video.port = "5004";
        video.payloadType = "112";
        video.destinationAddress = path == 0 ? "239.192.1.1" : "239.192.2.1";
        video.ttl = "32";
        video.sourceAddress = "192.168.1.10";
        video.sampling = Vzm::Sdp::SAMPLING_YCBCR_422;
        video.depth = "10";
        video.width = "1920";
        video.height = "1080";
        video.exactFrameRate = "60";
        video.refClockKind = Vzm::Sdp::REF_CLOCK_LOCAL_MAC;
        video.refClock = "00-11-22-33-44-55";
        video.pathIndex = path;
        video.mediaLabel = "IPMX";
        // The timing values agree with each other: 2200 x 1125 x 60 = 148500000. A change to one
        // of the totals or to the frame rate needs a new pixel clock.
        video.pixelClock = "148500000";
        video.vTotal = "1125";
        video.hTotal = "2200";
        video.attributeCodes = {0, 1, 2, 3, 4};
        sdp.AddVideoInfo(video);
    }
    sdp.SetRedundancy(false);
    for (uint32_t path = 0; path < 2; ++path)
    {
        Vzm::Sdp::AudioInfo_t audio;
        audio.port = "5006";
        audio.destinationAddress = path == 0 ? "239.192.1.2" : "239.192.2.2";
        audio.ttl = "32";
        audio.sourceAddress = "192.168.1.10";
        audio.channelOrder = {Vzm::Sdp::AUDIO_CHANNEL_GROUP_ST};
        audio.packetTime = Vzm::Sdp::AUDIO_PACKET_TIME_125US;
        audio.refClockKind = Vzm::Sdp::REF_CLOCK_LOCAL_MAC;
        audio.refClock = "00-11-22-33-44-55";
        audio.pathIndex = path;
        // The second path keeps the codes of a default-constructed AudioInfo_t.
        if (path == 0)
            audio.attributeCodes = {1, 2, 5, 3, 4, 0};
        sdp.AddAudioInfo(audio);
    }
    return sdp;
}

void Rebuild(benchmark::State& state)
{
    for (auto _ : state)
    {
        Vzm::Sdp sdp = Build();
        benchmark::DoNotOptimize(sdp);
    }
}
BENCHMARK(Rebuild);

void GenerationTexts(benchmark::State& state)
{
    // Built outside the loop, so that only the text generation and the inserts are timed.
    const Vzm::Sdp sdp = Build();
    for (auto _ : state)
    {
        std::string video = sdp.GetVideoMessage();
        // The second insert works on the result of the first, so it searches a text that is
        // already one line longer. Each inserted line brings its own CRLF, the line ending of SDP.
        video = SdpController::InsertField(video, "a=source-filter:", "b=AS:1999\r\n");
        video = SdpController::InsertField(video, "a=fmtp:", "a=hkep:10000 IN IP4 192.168.1.10\r\n");
        std::string audio = SdpController::InsertField(sdp.GetAudioMessage(),
                                                       "a=fmtp:", "a=hkep:10002 IN IP4 192.168.1.10\r\n");
        benchmark::DoNotOptimize(video);
        benchmark::DoNotOptimize(audio);
    }
}
BENCHMARK(GenerationTexts);

void ParseUpload(benchmark::State& state)
{
    const std::string text = Build().GetMessage();
    for (auto _ : state)
    {
        // A new object for each pass, so that no parse meets the fields of the one before. Its
        // construction and destruction are therefore part of the time.
        Vzm::Sdp sdp;
        sdp.SetMessage(text);
        benchmark::DoNotOptimize(sdp);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(ParseUpload);
}  // namespace
