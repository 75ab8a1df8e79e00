#pragma once

#include "Sound.h"

namespace log4cpp
{
class Category;
}

// The audio stages' sample conversion between the FPGA's signed 32-bit integers and the media
// framework's 32-bit floats, on libswresample: one conversion context per block, each channel
// converted as one mono run through it. The result keeps the block's sample count and format and
// carries its PTS less the context's delay.
namespace SoundConversion
{
enum Direction_e
{
    INT32_TO_FLOAT,
    FLOAT_TO_INT32,
};

// An invalid block gives an invalid sound. When no context can be made the result is invalid and
// "Failed to initialize swr context" is logged under `function`, once until a conversion succeeds
// again (`errorLogged` keeps that mark for the caller).
Vzm::Sound Convert(const Vzm::Sound& sound, Direction_e direction, log4cpp::Category& log,
                   const char* function, bool& errorLogged);
}  // namespace SoundConversion
