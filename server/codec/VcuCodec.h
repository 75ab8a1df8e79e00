#pragma once

#include <cstdint>

namespace Vcu
{
// The codecs of the VCU.
enum Codec_e : int32_t
{
    CODEC_AVC = 0,
    CODEC_HEVC = 1,
};
}  // namespace Vcu
