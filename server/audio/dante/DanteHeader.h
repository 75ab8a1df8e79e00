#pragma once

// The records at the start of the Dante module's shared memory, as both sides lay them out
// (native byte order). The Dante side writes the header while this process reads it, so every
// word that moves while the segment is served is read with an atomic load.

#include <cstddef>
#include <cstdint>

namespace Dante
{
struct buffers_header
{
    uint32_t alive;  // non-zero while the Dante side serves the segment
    uint32_t reserved0[2];
    uint32_t flags;                 // bit 0: the areas lie in the "Tx" and "Rx" segments
    uint32_t tx_offset;             // of the transmit area, in its segment
    uint32_t rx_offset;             // of the receive area, in its segment
    uint32_t timing_object_offset;  // of the timing-object subheader in the main segment, 0 = none
    uint32_t reset_count;           // odd while the layout is rewritten
    uint32_t sample_rate;           // Hz
    uint32_t format;
    uint32_t samples_per_channel;  // length of every channel's ring
    uint32_t channel_stride;       // bytes between the starts of two channels' rings
    uint32_t tx_channels;
    uint32_t rx_channels;
    uint32_t reserved1[4];
    uint32_t samples_per_period;
    uint32_t reserved2;
    uint64_t period_count;  // periods completed
    uint64_t reserved3;
    uint64_t period_time;  // time stamp of the latest period
};

static_assert(offsetof(buffers_header, flags) == 12);
static_assert(offsetof(buffers_header, reset_count) == 28);
static_assert(offsetof(buffers_header, rx_channels) == 52);
static_assert(offsetof(buffers_header, samples_per_period) == 72);
static_assert(offsetof(buffers_header, period_count) == 80);
static_assert(offsetof(buffers_header, period_time) == 96);
static_assert(sizeof(buffers_header) == 104);

constexpr uint32_t FLAG_SEPARATE_SEGMENTS = 0x1;

struct timing_object_subheader
{
    uint32_t reserved;
    uint32_t kind;           // TIMING_KIND_SEMAPHORE: a named semaphore is posted every period
    char semaphore_name[1];  // NUL-terminated, running on as far as the name needs
};

static_assert(offsetof(timing_object_subheader, semaphore_name) == 8);

constexpr uint32_t TIMING_KIND_SEMAPHORE = 1;
// The fixed words of the subheader, before its name.
constexpr size_t TIMING_SUBHEADER_FIXED = offsetof(timing_object_subheader, semaphore_name);

// A word the other process writes while this one reads.
inline uint32_t load(const uint32_t& word)
{
    return __atomic_load_n(&word, __ATOMIC_ACQUIRE);
}
inline uint64_t load(const uint64_t& word)
{
    return __atomic_load_n(&word, __ATOMIC_ACQUIRE);
}
inline void store(uint32_t& word, uint32_t value)
{
    __atomic_store_n(&word, value, __ATOMIC_RELEASE);
}
inline void store(uint64_t& word, uint64_t value)
{
    __atomic_store_n(&word, value, __ATOMIC_RELEASE);
}
inline void fullBarrier()
{
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}
}  // namespace Dante
