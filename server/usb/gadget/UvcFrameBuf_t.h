#pragma once

#include <linux/videodev2.h>

#include <cstddef>

// One capture buffer of a camera's V4L2 node: the buffer record as queried, where it is mapped
// and the mapped length.
struct UvcFrameBuf_t
{
    v4l2_buffer buf{};
    void* start = nullptr;
    size_t length = 0;
};
