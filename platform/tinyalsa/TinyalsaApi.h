/*
 * Passes each call straight to the C function of the matching name, with arguments and results
 * unchanged. The object holds no state: a stream or mixer lives in the pointer that its open call
 * returns, and that pointer is handed back to the other methods until the matching close call.
 * Since the methods are virtual, a derived class replaces just the calls it overrides; the rest
 * still reach the real functions, so a class that makes up its own handles must override the
 * methods that receive them too.
 */
#pragma once

#include "tinyalsa_mixer.h"
#include "tinyalsa_pcm.h"

// The tinyalsa calls of the audio relays and the sound card lookups as one interface, so that a
// test can stand in for the sound cards. Real() forwards to the functions themselves.
class TinyalsaApi
{
public:
    virtual ~TinyalsaApi() = default;

    static TinyalsaApi& Real();

    // A failed open still returns a stream: check it with PcmIsReady and release it with PcmClose
    // either way.
    virtual pcm* PcmOpen(unsigned int card, unsigned int device, unsigned int flags, const pcm_config* config)
    {
        return pcm_open(card, device, flags, config);
    }
    virtual int PcmClose(pcm* stream) { return pcm_close(stream); }
    virtual int PcmIsReady(const pcm* stream) { return pcm_is_ready(stream); }
    virtual int PcmPrepare(pcm* stream) { return pcm_prepare(stream); }
    // The timeout is in milliseconds; 1 means ready, 0 timed out, negative an error.
    virtual int PcmWait(pcm* stream, int timeout) { return pcm_wait(stream, timeout); }
    virtual int PcmReadi(pcm* stream, void* data, unsigned int frames) { return pcm_readi(stream, data, frames); }
    virtual int PcmWritei(pcm* stream, const void* data, unsigned int frames)
    {
        return pcm_writei(stream, data, frames);
    }
    virtual unsigned int PcmFramesToBytes(const pcm* stream, unsigned int frames)
    {
        return pcm_frames_to_bytes(stream, frames);
    }
    // In frames, not bytes; PcmFramesToBytes converts.
    virtual unsigned int PcmGetBufferSize(const pcm* stream) { return pcm_get_buffer_size(stream); }

    virtual mixer* MixerOpen(unsigned int card) { return mixer_open(card); }
    virtual void MixerClose(mixer* opened) { mixer_close(opened); }
    virtual const char* MixerGetName(const mixer* opened) { return mixer_get_name(opened); }
    virtual unsigned int MixerGetNumCtls(const mixer* opened) { return mixer_get_num_ctls(opened); }
    // The control belongs to the mixer and is gone after MixerClose.
    virtual mixer_ctl* MixerGetCtl(mixer* opened, unsigned int id) { return mixer_get_ctl(opened, id); }
    virtual mixer_ctl* MixerGetCtlByName(mixer* opened, const char* name)
    {
        return mixer_get_ctl_by_name(opened, name);
    }
    virtual const char* MixerCtlGetName(const mixer_ctl* ctl) { return mixer_ctl_get_name(ctl); }
    virtual int MixerCtlGetPercent(const mixer_ctl* ctl, unsigned int id) { return mixer_ctl_get_percent(ctl, id); }
    virtual int MixerCtlSetPercent(mixer_ctl* ctl, unsigned int id, int percent)
    {
        return mixer_ctl_set_percent(ctl, id, percent);
    }
    virtual int MixerCtlGetValue(const mixer_ctl* ctl, unsigned int id) { return mixer_ctl_get_value(ctl, id); }
    virtual int MixerCtlSetValue(mixer_ctl* ctl, unsigned int id, int value)
    {
        return mixer_ctl_set_value(ctl, id, value);
    }
    virtual int MixerSubscribeEvents(mixer* opened, int subscribe)
    {
        return mixer_subscribe_events(opened, subscribe);
    }
    virtual int MixerWaitEvent(mixer* opened, int timeout) { return mixer_wait_event(opened, timeout); }
    virtual int MixerReadEvent(mixer* opened, mixer_ctl_event* event) { return mixer_read_event(opened, event); }
};
