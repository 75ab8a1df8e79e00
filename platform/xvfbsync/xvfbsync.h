#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The frame-buffer synchronisation library: it binds an encoder channel of the synchronisation IP
// to the buffers the frame-buffer writer fills, so the encoder reads no line before it is written.
// Every call returns 0 on success. On a development machine the library keeps in memory what it
// is given and drives no hardware; a test can raise a channel's error flag and fail any call.

// What a channel found wrong since its errors were last cleared.
struct xvfbsync_err_state
{
    uint32_t sync_failures = 0;  // buffers the encoder reached before the writer
    uint32_t watchdogs = 0;      // buffers the writer never finished
};

// A channel's status, shared by the library and its user: the error flag is set by the library
// and tested and cleared by the user, both under the mutex.
struct xvfbsync_chan_status
{
    std::mutex mutex;
    uint8_t err_intr = 0;
    xvfbsync_err_state err_state;
};

// The synchronisation IP behind an opened device.
struct xvfbsync_syncip
{
    int fd = -1;
    uint32_t channels = 0;  // channels bound to it
};

// One channel of the IP.
struct xvfbsync_syncip_chan
{
    xvfbsync_syncip* syncip = nullptr;
    int id = -1;
};

// Which errors the channel reports: ten one-byte switches.
struct xvfbsync_intr_mask
{
    uint8_t flags[10] = {};
};

// One buffer of a channel: its descriptor, layout and size, then its two planes.
struct xvfbsync_xlnxll_buf
{
    struct Plane_t
    {
        uint32_t offset = 0;
        uint32_t pitch = 0;
        uint32_t size = 0;
        uint32_t chroma_pitch = 0;
    };

    uint32_t dmabuf_fd = 0;
    uint32_t fourcc = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    Plane_t planes[2];
};
static_assert(sizeof(xvfbsync_xlnxll_buf) == 12 * sizeof(uint32_t), "twelve words");

// The encoder side of a channel: the buffers it waits on (the latest few) and its status.
struct xvfbsync_enc_sync_chan
{
    xvfbsync_syncip_chan* chan = nullptr;
    uint32_t hor_stride_alignment = 0;
    uint32_t ver_stride_alignment = 0;
    bool enabled = false;
    xvfbsync_intr_mask mask;
    std::vector<std::unique_ptr<xvfbsync_xlnxll_buf>> buffers;
    std::unique_ptr<xvfbsync_chan_status> status;  // null until populated
};

// Binds the IP and one of its channels to an opened device.
int xvfbsync_syncip_chan_populate(xvfbsync_syncip* syncip, xvfbsync_syncip_chan* chan, int fd);
// Makes the encoder side of a bound channel with the hardware's stride alignments.
int xvfbsync_enc_sync_chan_populate(xvfbsync_enc_sync_chan* enc, xvfbsync_syncip_chan* chan,
                                    uint32_t horStrideAlignment, uint32_t verStrideAlignment);
int xvfbsync_enc_sync_chan_enable(xvfbsync_enc_sync_chan* enc);
int xvfbsync_enc_sync_chan_set_intr_mask(xvfbsync_enc_sync_chan* enc, const xvfbsync_intr_mask* mask);
// A new buffer record; null when memory is short.
xvfbsync_xlnxll_buf* xvfbsync_xlnxll_buf_new();
// Queues a buffer on an enabled channel. The channel takes the record over whatever the result.
int xvfbsync_enc_sync_chan_add_buffer(xvfbsync_enc_sync_chan* enc, xvfbsync_xlnxll_buf* buf);
// Clears the channel's errors.
int xvfbsync_syncip_reset_err_status(xvfbsync_enc_sync_chan* enc, xvfbsync_err_state* state);
// Releases the encoder side and its buffers; the channel is unbound.
int xvfbsync_enc_sync_chan_depopulate(xvfbsync_enc_sync_chan* enc);

// Hooks for tests of the library's users.
namespace XvfbsyncTest
{
// The next `count` calls of the named function ("xvfbsync_enc_sync_chan_enable", ...) fail.
void FailCalls(const std::string& call, unsigned count);
// Every enabled encoder channel raises its error flag, as after a synchronisation failure.
void RaiseChannelErrors();
// Buffers accepted, oldest first, and error clearances, since the last Reset.
std::vector<xvfbsync_xlnxll_buf> AddedBuffers();
unsigned ErrorResets();
// Encoder channels populated and not yet depopulated.
unsigned LiveChannels();
// Forgets injected failures and what was recorded.
void Reset();
}  // namespace XvfbsyncTest
