#include "xvfbsync.h"

#include <log4cpp/Category.hh>

#include <algorithm>
#include <map>
#include <new>
#include <set>
#include <sys/stat.h>

namespace
{
// Buffers a channel keeps: the hardware holds only the few it is working on.
constexpr size_t KEPT_BUFFERS = 8;
// Records kept for the test hooks.
constexpr size_t RECORDED_BUFFERS = 256;

log4cpp::Category& Log()
{
    return log4cpp::Category::getInstance("xvfbsync");
}

// Injected failures, live channels and the test record.
struct State_t
{
    std::mutex mutex;
    std::map<std::string, unsigned> failures;
    std::set<xvfbsync_enc_sync_chan*> channels;
    std::vector<xvfbsync_xlnxll_buf> added;
    unsigned resets = 0;
};

State_t& State()
{
    static State_t state;
    return state;
}

// True when a failure of the call was injected (and takes it).
bool Failing(const char* call)
{
    State_t& state = State();
    std::lock_guard lock(state.mutex);
    const auto found = state.failures.find(call);
    if (found == state.failures.end() || found->second == 0)
        return false;
    --found->second;
    Log().debug("%s fails as asked", call);
    return true;
}
}  // namespace

int xvfbsync_syncip_chan_populate(xvfbsync_syncip* syncip, xvfbsync_syncip_chan* chan, int fd)
{
    struct stat info;
    if (!syncip || !chan || fd < 0 || fstat(fd, &info) != 0 || Failing("xvfbsync_syncip_chan_populate"))
        return -1;
    syncip->fd = fd;
    chan->syncip = syncip;
    chan->id = int(syncip->channels++);
    return 0;
}

int xvfbsync_enc_sync_chan_populate(xvfbsync_enc_sync_chan* enc, xvfbsync_syncip_chan* chan,
                                    uint32_t horStrideAlignment, uint32_t verStrideAlignment)
{
    if (!enc || !chan || !chan->syncip || enc->status || horStrideAlignment == 0 || verStrideAlignment == 0 ||
        Failing("xvfbsync_enc_sync_chan_populate"))
        return -1;
    enc->chan = chan;
    enc->hor_stride_alignment = horStrideAlignment;
    enc->ver_stride_alignment = verStrideAlignment;
    enc->enabled = false;
    enc->buffers.clear();
    enc->status = std::make_unique<xvfbsync_chan_status>();
    State_t& state = State();
    std::lock_guard lock(state.mutex);
    state.channels.insert(enc);
    return 0;
}

int xvfbsync_enc_sync_chan_enable(xvfbsync_enc_sync_chan* enc)
{
    if (!enc || !enc->status || Failing("xvfbsync_enc_sync_chan_enable"))
        return -1;
    enc->enabled = true;
    return 0;
}

int xvfbsync_enc_sync_chan_set_intr_mask(xvfbsync_enc_sync_chan* enc, const xvfbsync_intr_mask* mask)
{
    if (!enc || !enc->status || !mask || Failing("xvfbsync_enc_sync_chan_set_intr_mask"))
        return -1;
    enc->mask = *mask;
    return 0;
}

xvfbsync_xlnxll_buf* xvfbsync_xlnxll_buf_new()
{
    if (Failing("xvfbsync_xlnxll_buf_new"))
        return nullptr;
    return new (std::nothrow) xvfbsync_xlnxll_buf;
}

int xvfbsync_enc_sync_chan_add_buffer(xvfbsync_enc_sync_chan* enc, xvfbsync_xlnxll_buf* buf)
{
    std::unique_ptr<xvfbsync_xlnxll_buf> record(buf);
    if (!enc || !enc->status || !enc->enabled || !record || record->width == 0 || record->height == 0 ||
        Failing("xvfbsync_enc_sync_chan_add_buffer"))
        return -1;
    {
        State_t& state = State();
        std::lock_guard lock(state.mutex);
        if (state.added.size() == RECORDED_BUFFERS)
            state.added.erase(state.added.begin());
        state.added.push_back(*record);
    }
    if (enc->buffers.size() == KEPT_BUFFERS)
        enc->buffers.erase(enc->buffers.begin());
    enc->buffers.push_back(std::move(record));
    return 0;
}

int xvfbsync_syncip_reset_err_status(xvfbsync_enc_sync_chan* enc, xvfbsync_err_state* errState)
{
    if (!enc || !enc->status || !errState || Failing("xvfbsync_syncip_reset_err_status"))
        return -1;
    {
        std::lock_guard lock(enc->status->mutex);
        *errState = xvfbsync_err_state();
    }
    State_t& state = State();
    std::lock_guard lock(state.mutex);
    ++state.resets;
    return 0;
}

int xvfbsync_enc_sync_chan_depopulate(xvfbsync_enc_sync_chan* enc)
{
    if (!enc || !enc->status)
        return -1;
    {
        State_t& state = State();
        std::lock_guard lock(state.mutex);
        state.channels.erase(enc);
    }
    const bool failing = Failing("xvfbsync_enc_sync_chan_depopulate");
    // Released all the same: a failure is only reported.
    enc->buffers.clear();
    enc->status.reset();
    enc->enabled = false;
    enc->chan = nullptr;
    return failing ? -1 : 0;
}

namespace XvfbsyncTest
{
void FailCalls(const std::string& call, unsigned count)
{
    State_t& state = State();
    std::lock_guard lock(state.mutex);
    state.failures[call] = count;
}

void RaiseChannelErrors()
{
    State_t& state = State();
    std::lock_guard lock(state.mutex);
    for (xvfbsync_enc_sync_chan* enc : state.channels)
    {
        if (!enc->enabled)
            continue;
        std::lock_guard statusLock(enc->status->mutex);
        enc->status->err_intr = 1;
        ++enc->status->err_state.sync_failures;
    }
}

std::vector<xvfbsync_xlnxll_buf> AddedBuffers()
{
    State_t& state = State();
    std::lock_guard lock(state.mutex);
    return state.added;
}

unsigned ErrorResets()
{
    State_t& state = State();
    std::lock_guard lock(state.mutex);
    return state.resets;
}

unsigned LiveChannels()
{
    State_t& state = State();
    std::lock_guard lock(state.mutex);
    return unsigned(state.channels.size());
}

void Reset()
{
    State_t& state = State();
    std::lock_guard lock(state.mutex);
    state.failures.clear();
    state.added.clear();
    state.resets = 0;
}
}  // namespace XvfbsyncTest
