#pragma once

// A camera and a UVC gadget function for the UVC tests: the camera's VideoStreaming descriptors as
// a camera sends them, and the two V4L2 nodes of the relay modelled by FakeV4l2 under a board root.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FakeV4l2.h"
#include "Path.h"
#include "UvcFunctionParam_t.h"

namespace UvcTest
{
inline const char* const CAPTURE = "/dev/video0";
inline const char* const OUTPUT = "/dev/video1";

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& d, uint16_t v)
{
    d.push_back(v & 0xff);
    d.push_back(v >> 8);
}

inline void Put32(Bytes& d, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d.push_back((v >> (8 * i)) & 0xff);
}

inline Bytes InputHeader(uint8_t formats)
{
    Bytes d = {static_cast<uint8_t>(13 + formats), 0x24, 0x01, formats, 0, 0, 0x81, 0, 1, 0, 0, 0, 1};
    d.resize(d[0], 0);
    return d;
}

inline Bytes MjpegFormat(uint8_t index, uint8_t frames, uint8_t defaultFrame = 1)
{
    return {11, 0x24, 0x06, index, frames, 1, defaultFrame, 16, 9, 0, 0};
}

inline const uint8_t YUY2_GUID[16] = {'Y',  'U', 'Y', '2',  0, 0,    0x10, 0,
                                      0x80, 0,   0,   0xaa, 0, 0x38, 0x9b, 0x71};

inline Bytes UncompressedFormat(uint8_t index, uint8_t frames, uint8_t subtype = 0x04)
{
    Bytes d = {static_cast<uint8_t>(subtype == 0x10 ? 28 : 27), 0x24, subtype, index, frames};
    d.insert(d.end(), YUY2_GUID, YUY2_GUID + 16);
    d.insert(d.end(), {16, 1, 4, 3, 0, 0});
    if (subtype == 0x10)
        d.push_back(1);
    return d;
}

// A frame with discrete intervals, or a continuous range when none are given.
inline Bytes Frame(uint8_t subtype, uint8_t index, uint16_t width, uint16_t height,
                   std::vector<uint32_t> intervals, uint32_t defaultInterval = 333333)
{
    Bytes d = {0, 0x24, subtype, index, 0};
    Put16(d, width);
    Put16(d, height);
    Put32(d, 1000000);
    Put32(d, 9000000);
    Put32(d, width * height * 2u);
    Put32(d, defaultInterval);
    d.push_back(static_cast<uint8_t>(intervals.size()));
    if (intervals.empty())
        intervals = {166666, 1000000, 166666};
    for (const uint32_t interval : intervals)
        Put32(d, interval);
    d[0] = static_cast<uint8_t>(d.size());
    return d;
}

inline Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// An MJPEG format with 640x480 (30 and 15 frames per second) and 1280x720, then an uncompressed
// format with 640x480, and a colour matching descriptor.
inline Bytes CameraStreaming()
{
    return Join({InputHeader(2), MjpegFormat(1, 2), Frame(0x07, 1, 640, 480, {333333, 666666}),
                 Frame(0x07, 2, 1280, 720, {333333}), UncompressedFormat(2, 1),
                 Frame(0x05, 1, 640, 480, {666666}), Bytes{6, 0x24, 0x0d, 1, 1, 4}});
}

// The configuration the camera's function reads back: the formats above.
inline UvcFunctionParam_t CameraParam()
{
    UvcFunctionParam_t param;
    param.controlInterface = 0;
    param.streamingInterface = 1;
    param.formats = {{1, V4L2_PIX_FMT_MJPEG, {{1, 640, 480, {333333, 666666}}, {2, 1280, 720, {333333}}}},
                     {2, V4L2_PIX_FMT_YUYV, {{1, 640, 480, {666666}}}}};
    return param;
}

// A board root with the camera's capture node and the gadget's output node.
class UvcNodesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Fake.AddNode(m_Root(CAPTURE), FakeV4l2::CAPTURE_CAPS);
        m_Fake.AddNode(m_Root(OUTPUT), FakeV4l2::OUTPUT_CAPS);
    }

    std::string Capture() const { return m_Root(CAPTURE); }
    std::string Output() const { return m_Root(OUTPUT); }

    QW::Path::CScopedRoot m_Root;
    FakeV4l2 m_Fake;
};
}  // namespace UvcTest
