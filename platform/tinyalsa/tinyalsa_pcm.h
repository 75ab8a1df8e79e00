#pragma once

// The PCM half of our tinyalsa 2.x stand-in, on alsa-lib: a stream of a sound card's device opened
// as "hw:C,D" with one configuration for its hardware and software parameters, waits, frame reads
// and writes, and the sizes of frames and buffers. Calls fail with a negative errno value.
//
// pcm_open always gives an object (pcm_is_ready tells whether the stream is open, pcm_get_error
// why not) that pcm_close frees. As with the mixers, only the board's own cards are opened: under
// any other board root no stream opens.

#include <cstddef>

struct pcm;

// Flags of pcm_open: playback unless PCM_IN.
constexpr unsigned int PCM_OUT = 0x00000000;
constexpr unsigned int PCM_IN = 0x10000000;
constexpr unsigned int PCM_MMAP = 0x00000001;
constexpr unsigned int PCM_NOIRQ = 0x00000002;
constexpr unsigned int PCM_NONBLOCK = 0x00000010;

enum pcm_format
{
    PCM_FORMAT_INVALID = -1,
    PCM_FORMAT_S16_LE = 0,
    PCM_FORMAT_S32_LE,
    PCM_FORMAT_S8,
    PCM_FORMAT_S24_LE,  // 24 bits in a 32-bit container
};

// Sizes and thresholds in frames. An avail_min of 0 takes the period size.
struct pcm_config
{
    unsigned int channels = 0;
    unsigned int rate = 0;
    unsigned int period_size = 0;
    unsigned int period_count = 0;
    pcm_format format = PCM_FORMAT_S16_LE;
    unsigned long start_threshold = 0;
    unsigned long stop_threshold = 0;
    unsigned long silence_threshold = 0;
    unsigned long silence_size = 0;
    unsigned long avail_min = 0;
};

pcm* pcm_open(unsigned int card, unsigned int device, unsigned int flags, const pcm_config* config);
int pcm_close(pcm* pcm);
int pcm_is_ready(const pcm* pcm);
const char* pcm_get_error(const pcm* pcm);

int pcm_prepare(pcm* pcm);
// 1 when frames can be moved, 0 at the time-out (milliseconds), -EPIPE after an overrun or
// underrun, -ESTRPIPE when suspended, -ENODEV when the device is gone, -EIO on any other error.
int pcm_wait(pcm* pcm, int timeout);
// Frames moved (at most `frames`; a non-blocking stream moves what is there) or a negative error.
// An overrun or underrun prepares the stream again and gives -EPIPE.
int pcm_readi(pcm* pcm, void* data, unsigned int frames);
int pcm_writei(pcm* pcm, const void* data, unsigned int frames);

unsigned int pcm_frames_to_bytes(const pcm* pcm, unsigned int frames);
// The buffer's size in frames as the hardware granted it; 0 for a stream that is not open.
unsigned int pcm_get_buffer_size(const pcm* pcm);
// Bits of the container of one sample of a format (32 for S24_LE).
unsigned int pcm_format_to_bits(pcm_format format);
