#pragma once

#include <cstdint>

namespace Vzm
{
// What a block of sound is: its channel layout and its sample frequency.
struct SoundInfo_t
{
    enum ChannelLayout_e : uint32_t
    {
        CHANNEL_LAYOUT_NONE = 0,
        CHANNEL_LAYOUT_STEREO = 1,  // two channels: left, right
    };

    ChannelLayout_e channelLayout = CHANNEL_LAYOUT_NONE;
    uint32_t sampleFrequency = 0;  // Hz

    // The channels the layout carries (0 for none).
    unsigned GetChannelCount() const { return channelLayout == CHANNEL_LAYOUT_STEREO ? 2 : 0; }
    bool operator==(const SoundInfo_t&) const = default;
};
}  // namespace Vzm
