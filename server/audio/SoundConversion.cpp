/*
 * Changes the sample format of a sound block by passing its channels, one after another, through a
 * converter that lives only for that call. The output block is created before the loop, so each
 * channel is written straight into its final place. Nothing outlives a call except the caller's
 * error mark.
 */
#include "SoundConversion.h"

#include <log4cpp/Category.hh>

extern "C"
{
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace SoundConversion
{
Vzm::Sound Convert(const Vzm::Sound& sound, Direction_e direction, log4cpp::Category& log,
                   const char* function, bool& errorLogged)
{
    if (!sound.IsValid())
    {
        return Vzm::Sound();
    }
    // With a single channel the planar float and the packed integer layouts coincide, so one plane
    // pointer per side is enough below.
    const AVSampleFormat from = direction == INT32_TO_FLOAT ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_FLTP;
    const AVSampleFormat to = direction == INT32_TO_FLOAT ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S32;
    const int rate = int(sound.GetSampleFrequency());
    SwrContext* converter = nullptr;
    AVChannelLayout mono;
    av_channel_layout_default(&mono, 1);
    if (swr_alloc_set_opts2(&converter, &mono, to, rate, &mono, from, rate, 0, nullptr) < 0 ||
        swr_init(converter) < 0)
    {
        if (!errorLogged)
        {
            log.error("%s(): Failed to initialize swr context", function);
            errorLogged = true;
        }
        swr_free(&converter);
        return Vzm::Sound();
    }
    errorLogged = false;
    // Asked for in units of 1/90000 s, so that it can be subtracted from the PTS without scaling.
    const uint64_t delay = uint64_t(swr_get_delay(converter, 90000));
    Vzm::Sound output(sound.GetSampleCount(), sound.GetInfo(), sound.GetPts() - delay);
    const int count = int(sound.GetSampleCount());
    for (unsigned long c = 0; c < sound.GetChannelCount(); ++c)
    {
        const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(sound.GetChannel(c).Data())};
        uint8_t* out[] = {reinterpret_cast<uint8_t*>(output.GetChannel(c).Data())};
        // Both rates are equal, so one count serves as output room and input length.
        swr_convert(converter, out, count, in, count);
    }
    swr_free(&converter);
    return output;
}
}  // namespace SoundConversion
