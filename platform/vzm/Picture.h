#pragma once

#include "Pcr.h"
#include "PictureInfo_t.h"

#include "CSlice.h"

#include <cstdint>
#include <memory>

namespace Vzm
{
// One video picture: its description, its time stamp and up to three planes (channels) of bytes,
// each with its line size. A picture is a handle: copies share the description and the planes'
// buffers, so handing a picture on never copies pixels; the three-argument copy makes its own
// description or planes where asked.
//
// Plane layout by pixel format, for width w and height h (cw = w / 2 rounded up, ew = 2 cw):
//   0 I420, 2 I0AL   luma w x h; two chroma planes cw x (h / 2 rounded up)
//   3 I422, 5 I2AL   luma w x h; two chroma planes cw x h
//   6 I444           three planes w x h
//   1, 4 grey        luma w x h
//   8 NV12, 9 P010   luma w x h; one interleaved chroma plane of cw pairs x (h / 2 rounded up)
//   10 NV16, 11 P210 luma w x h; one interleaved chroma plane of cw pairs x h
//   7, 12, 13, 14    one packed plane of w pixels x h (7 and 12: 2 ew bytes a line, 13: 4 ew,
//                    14: the capture layout, 2 w)
// Formats 2, 4, 5, 9, 11 take two bytes a sample. Allocated planes have no padding: a line is as
// long as its samples.
class Picture
{
public:
    // Allocations stop at this width and height; a larger picture gets no planes.
    static constexpr uint64_t MAX_DIMENSION = 16384;

    // An empty picture: no description, no planes.
    Picture() = default;
    // With `external` false, zero-filled planes of the layout above (none for an invalid format or
    // a size of 0 or above MAX_DIMENSION); with true, no planes: the description refers to memory
    // held elsewhere (a VCU buffer).
    Picture(std::shared_ptr<const PictureInfo_t> info, Pcr pts, bool external = false);
    // Over planes given (shared, not copied) with their line sizes in bytes.
    Picture(std::shared_ptr<const PictureInfo_t> info, Pcr pts, const QW::CSlice<uint8_t> planes[3],
            const uint32_t lineSizes[3]);
    // A copy sharing the description and/or the planes as asked; what is not shared is copied.
    Picture(const Picture& other, bool shareInfo, bool sharePlanes);

    Picture(const Picture&) = default;
    Picture& operator=(const Picture&) = default;
    Picture(Picture&&) = default;
    Picture& operator=(Picture&&) = default;

    // Null for an empty picture.
    std::shared_ptr<const PictureInfo_t> GetInfo() const { return m_Info; }
    Pcr GetPts() const { return m_Pts; }
    void SetPts(uint64_t base90k) { m_Pts = Pcr(base90k); }
    void SetPts(const Pcr& pts) { m_Pts = pts; }

    // Channels 0 to 2; a channel without a plane (or any other index) gives a slice without a
    // buffer and sizes of 0.
    QW::CSlice<uint8_t> GetChannel(unsigned i) const;
    // Bytes from one line of the channel to the next.
    uint32_t GetChannelLineSize(unsigned i) const;
    // Samples (pixels of the channel's own grid) in one line of the channel, from the layout.
    uint32_t GetChannelLineSampleSize(unsigned i) const;

    // Drops the planes (their buffers go once no other picture shares them); the description and
    // the time stamp stay.
    void ReleasePlanes();
    // True without a description.
    bool IsEmpty() const { return m_Info == nullptr; }

    static constexpr unsigned CHANNELS = 3;

private:
    std::shared_ptr<const PictureInfo_t> m_Info;
    Pcr m_Pts;
    QW::CSlice<uint8_t> m_Planes[CHANNELS];
    uint32_t m_LineSizes[CHANNELS] = {0, 0, 0};
};

// The layout of one plane of a pixel format: bytes a line, lines, samples a line; all 0 for a
// plane the format does not have, or for a size of 0 or above Picture::MAX_DIMENSION.
struct PlaneLayout_t
{
    uint32_t lineSize = 0;
    uint32_t lines = 0;
    uint32_t lineSamples = 0;
    bool operator==(const PlaneLayout_t&) const = default;
};
PlaneLayout_t GetPlaneLayout(PictureInfo_t::PixelFormat_e format, uint64_t width, uint64_t height,
                             unsigned plane);
// True when the picture has a description of a size and format that has a layout and every plane
// of that layout holds its lines at the picture's line sizes: what a reader of the planes checks
// before it walks them (planes given from outside may be short).
bool HoldsItsLayout(const Picture& picture);
}  // namespace Vzm
