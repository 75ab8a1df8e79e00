/*
 * Plays and captures audio through alsa-lib behind a small stream object. pcm_open checks the
 * configuration, opens the device and applies hardware and then software parameters; a failure at
 * any point leaves a stream without a handle but with an error text. The other calls test for that
 * handle through pcm_is_ready before they touch the device. A caller then loops over pcm_wait and
 * pcm_readi or pcm_writei, and ends with pcm_close, which is also needed after a failed open.
 */
#include "tinyalsa_pcm.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "Path.h"
#include "tinyalsa_poll.h"

// A stream is ready exactly when handle is set.
struct pcm
{
    snd_pcm_t* handle = nullptr;
    // After a successful open, period_size and period_count hold what the device accepted, which
    // may differ from the request.
    pcm_config config;
    unsigned int flags = 0;
    // In frames, as reported by the device once its hardware parameters are set.
    snd_pcm_uframes_t bufferSize = 0;
    std::string error;
};

namespace
{
snd_pcm_format_t AlsaFormat(pcm_format format)
{
    switch (format)
    {
        case PCM_FORMAT_S8:
            return SND_PCM_FORMAT_S8;
        case PCM_FORMAT_S24_LE:
            return SND_PCM_FORMAT_S24_LE;
        case PCM_FORMAT_S32_LE:
            return SND_PCM_FORMAT_S32_LE;
        case PCM_FORMAT_S16_LE:
            return SND_PCM_FORMAT_S16_LE;
        // Formats without a case here map to unknown, which pcm_open rejects before it opens a
        // device.
        default:
            return SND_PCM_FORMAT_UNKNOWN;
    }
}

// Records why the stream is not open and closes what was opened.
pcm* Failed(pcm* stream, const std::string& what, int error)
{
    stream->error = what + ": " + snd_strerror(error);
    if (stream->handle != nullptr)
        snd_pcm_close(stream->handle);
    // A null handle marks the stream as not ready and keeps pcm_close from closing it a second
    // time.
    stream->handle = nullptr;
    return stream;
}

// Narrows the device's possible settings step by step. Each step runs only if those before it
// succeeded, so the first error is the one returned, and nothing reaches the device until
// snd_pcm_hw_params.
int SetHardware(pcm* stream)
{
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    const pcm_config& config = stream->config;
    int result = snd_pcm_hw_params_any(stream->handle, hw);
    if (result >= 0)
        result = snd_pcm_hw_params_set_access(stream->handle, hw,
                                              (stream->flags & PCM_MMAP) != 0 ? SND_PCM_ACCESS_MMAP_INTERLEAVED
                                                                              : SND_PCM_ACCESS_RW_INTERLEAVED);
    if (result >= 0)
        result = snd_pcm_hw_params_set_format(stream->handle, hw, AlsaFormat(config.format));
    if (result >= 0)
        result = snd_pcm_hw_params_set_channels(stream->handle, hw, config.channels);
    // The rate must match exactly, while period size and count below take the nearest the device
    // offers.
    if (result >= 0)
        result = snd_pcm_hw_params_set_rate(stream->handle, hw, config.rate, 0);
    snd_pcm_uframes_t period = config.period_size;
    if (result >= 0)
        result = snd_pcm_hw_params_set_period_size_near(stream->handle, hw, &period, nullptr);
    unsigned int periods = config.period_count;
    if (result >= 0)
        result = snd_pcm_hw_params_set_periods_near(stream->handle, hw, &periods, nullptr);
    if (result >= 0)
        result = snd_pcm_hw_params(stream->handle, hw);
    if (result >= 0)
        result = snd_pcm_hw_params_get_buffer_size(hw, &stream->bufferSize);
    // Stored back for SetSoftware, whose avail_min fallback uses the real period size.
    if (result >= 0)
    {
        stream->config.period_size = static_cast<unsigned int>(period);
        stream->config.period_count = periods;
    }
    return result;
}

// Must follow SetHardware, since alsa-lib needs an installed hardware setup before it can give the
// current software parameters.
int SetSoftware(pcm* stream)
{
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    const pcm_config& config = stream->config;
    int result = snd_pcm_sw_params_current(stream->handle, sw);
    // avail_min is the number of frames that must be available before a poll wakes; 0 in the
    // configuration selects one period.
    if (result >= 0)
        result = snd_pcm_sw_params_set_avail_min(stream->handle, sw,
                                                 config.avail_min != 0 ? config.avail_min : config.period_size);
    if (result >= 0)
        result = snd_pcm_sw_params_set_start_threshold(stream->handle, sw, config.start_threshold);
    if (result >= 0)
        result = snd_pcm_sw_params_set_stop_threshold(stream->handle, sw, config.stop_threshold);
    if (result >= 0)
        result = snd_pcm_sw_params_set_silence_threshold(stream->handle, sw, config.silence_threshold);
    if (result >= 0)
        result = snd_pcm_sw_params_set_silence_size(stream->handle, sw, config.silence_size);
    if (result >= 0)
        result = snd_pcm_sw_params(stream->handle, sw);
    return result;
}

// A transfer's result: frames, or the error after an overrun or underrun has been recovered.
int Moved(pcm* stream, snd_pcm_sframes_t result)
{
    // Preparing makes the stream usable again, but -EPIPE is still returned: nothing was moved by
    // this call, and the caller decides whether to repeat it.
    if (result == -EPIPE)
        snd_pcm_prepare(stream->handle);
    return static_cast<int>(result);
}
}  // namespace

// Never returns null for a failed open; callers must test pcm_is_ready and can read the reason
// with pcm_get_error.
pcm* pcm_open(unsigned int card, unsigned int device, unsigned int flags, const pcm_config* config)
{
    auto* stream = new pcm;
    stream->flags = flags;
    if (config == nullptr)
    {
        stream->error = "no configuration";
        return stream;
    }
    stream->config = *config;
    if (AlsaFormat(config->format) == SND_PCM_FORMAT_UNKNOWN)
    {
        stream->error = "unknown format";
        return stream;
    }
    char name[32];
    std::snprintf(name, sizeof name, "hw:%u,%u", card, device);
    // Tested after the configuration, so a bad configuration is reported the same way under any
    // root.
    if (!QW::Path::IsBoardRoot())
    {
        stream->error = std::string("cannot open device '") + name + "' under a board root";
        return stream;
    }
    const int opened =
        snd_pcm_open(&stream->handle, name, (flags & PCM_IN) != 0 ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                     (flags & PCM_NONBLOCK) != 0 ? SND_PCM_NONBLOCK : 0);
    if (opened < 0)
    {
        // Nothing was opened, so Failed must not find a handle to close.
        stream->handle = nullptr;
        return Failed(stream, std::string("cannot open device '") + name + "'", opened);
    }
    const int hardware = SetHardware(stream);
    if (hardware < 0)
        return Failed(stream, "cannot set hw params", hardware);
    const int software = SetSoftware(stream);
    if (software < 0)
        return Failed(stream, "cannot set sw params", software);
    return stream;
}

int pcm_close(pcm* stream)
{
    if (stream == nullptr)
        return -EFAULT;
    if (stream->handle != nullptr)
        snd_pcm_close(stream->handle);
    delete stream;
    return 0;
}

int pcm_is_ready(const pcm* stream)
{
    return stream != nullptr && stream->handle != nullptr;
}

const char* pcm_get_error(const pcm* stream)
{
    // The text belongs to the stream and is gone after pcm_close. It is set only while opening;
    // later transfer errors are seen just in return values.
    return stream != nullptr ? stream->error.c_str() : "no stream";
}

int pcm_prepare(pcm* stream)
{
    if (!pcm_is_ready(stream))
        return -EBADFD;
    return snd_pcm_prepare(stream->handle);
}

int pcm_wait(pcm* stream, int timeout)
{
    if (!pcm_is_ready(stream))
        return -EBADFD;
    unsigned short events = 0;
    const int polled = tinyalsa_detail::PollHandle(stream->handle, timeout, snd_pcm_poll_descriptors_count,
                                                   snd_pcm_poll_descriptors, snd_pcm_poll_descriptors_revents, events);
    if (polled <= 0)
        return polled;
    if ((events & (POLLERR | POLLNVAL)) != 0)
    {
        // The poll flags only say that something is wrong; the stream's state tells what. Unlike a
        // transfer, this does not recover an overrun or underrun, so after -EPIPE the caller has
        // to call pcm_prepare.
        switch (snd_pcm_state(stream->handle))
        {
            case SND_PCM_STATE_XRUN:
                return -EPIPE;
            case SND_PCM_STATE_SUSPENDED:
                return -ESTRPIPE;
            case SND_PCM_STATE_DISCONNECTED:
                return -ENODEV;
            default:
                return -EIO;
        }
    }
    return (events & (POLLIN | POLLOUT)) != 0 ? 1 : 0;
}

int pcm_readi(pcm* stream, void* data, unsigned int frames)
{
    // A playback stream can't be read; pcm_writei makes the opposite check.
    if (!pcm_is_ready(stream) || (stream->flags & PCM_IN) == 0)
        return -EINVAL;
    const snd_pcm_sframes_t read = (stream->flags & PCM_MMAP) != 0
                                       ? snd_pcm_mmap_readi(stream->handle, data, frames)
                                       : snd_pcm_readi(stream->handle, data, frames);
    // The result may be fewer frames than asked for, so callers should go by the count returned.
    return Moved(stream, read);
}

int pcm_writei(pcm* stream, const void* data, unsigned int frames)
{
    if (!pcm_is_ready(stream) || (stream->flags & PCM_IN) != 0)
        return -EINVAL;
    const snd_pcm_sframes_t written = (stream->flags & PCM_MMAP) != 0
                                          ? snd_pcm_mmap_writei(stream->handle, data, frames)
                                          : snd_pcm_writei(stream->handle, data, frames);
    return Moved(stream, written);
}

unsigned int pcm_format_to_bits(pcm_format format)
{
    switch (format)
    {
        case PCM_FORMAT_S8:
            return 8;
        case PCM_FORMAT_S16_LE:
            return 16;
        // The size in memory, not the precision: S24_LE keeps its 24 bits in a 4-byte word.
        case PCM_FORMAT_S24_LE:
        case PCM_FORMAT_S32_LE:
            return 32;
        default:
            return 0;
    }
}

unsigned int pcm_frames_to_bytes(const pcm* stream, unsigned int frames)
{
    if (stream == nullptr)
        return 0;
    // 480 stereo frames take 480 x 2 x 2 = 1920 bytes in S16_LE and 480 x 2 x 4 = 3840 in S24_LE.
    return frames * stream->config.channels * (pcm_format_to_bits(stream->config.format) / 8);
}

unsigned int pcm_get_buffer_size(const pcm* stream)
{
    return pcm_is_ready(stream) ? static_cast<unsigned int>(stream->bufferSize) : 0;
}
