#include "PreviewCapturer.h"

#include "RegisterSequence.h"

#include "Clock.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{
// Process-wide, so a run of failures is logged once whichever capturer meets it.
std::atomic<bool> s_WaitTimeout{false};
std::atomic<bool> s_TranslateError{false};
std::atomic<bool> s_UnmappedLogged{false};

log4cpp::Category& Log()
{
    return log4cpp::Category::getInstance("kvz.previewcapturer");
}

// Logs an error once per run of errors.
template <class... Args>
void TranslateError(const char* format, Args... args)
{
    if (!s_TranslateError.exchange(true))
    {
        Log().error(format, args...);
    }
}

// Splits the captured lines into the planes of a 4:2:2 (or, repeating each chroma sample over
// its two pixels, 4:4:4) picture. Every line of every plane is addressed by its own line size, so
// a line never spills into the next.
void SplitLines(const uint8_t* in, size_t inLine, size_t samples, size_t lines, Vzm::Picture& out, bool full)
{
    uint8_t* y = out.GetChannel(0).Data();
    uint8_t* cb = out.GetChannel(1).Data();
    uint8_t* cr = out.GetChannel(2).Data();
    const size_t yLine = out.GetChannelLineSize(0);
    const size_t cLine = std::min(out.GetChannelLineSize(1), out.GetChannelLineSize(2));
    // A pixel is two bytes of the line; a pixel beyond the output's luma line has nowhere to go.
    const size_t pixels = std::min({samples, inLine / 2, yLine});
    for (size_t j = 0; j < lines;
         ++j, in += inLine, y += yLine, cb += out.GetChannelLineSize(1), cr += out.GetChannelLineSize(2))
    {
        if (!full)
        {
            size_t k = 0;
            for (; k + 1 < pixels && k / 2 < cLine; k += 2)
            {
                y[k] = in[2 * k];
                cb[k / 2] = in[2 * k + 1];
                y[k + 1] = in[2 * k + 2];
                cr[k / 2] = in[2 * k + 3];
            }
            for (; k < pixels; ++k)
            {
                y[k] = in[2 * k];
                if (k / 2 < cLine)
                {
                    ((k & 1) == 0 ? cb : cr)[k / 2] = in[2 * k + 1];
                }
            }
            continue;
        }
        for (size_t k = 0; k < pixels; ++k)
        {
            y[k] = in[2 * k];
            // Cb of the pair on even pixels, Cr on odd ones, each shown on both pixels of the pair.
            uint8_t* chroma = (k & 1) == 0 ? cb : cr;
            const size_t first = k & ~size_t{1};
            chroma[first] = in[2 * k + 1];
            if (first + 1 < cLine)
            {
                chroma[first + 1] = in[2 * k + 1];
            }
        }
    }
}
}  // namespace

PreviewCapturer::PreviewCapturer() : m_Fpga(FpgaMemAdapter::Instance()), m_Log(Log())
{
    // The arguments every "/dev/mem" mapping of the system uses: read-write, synchronous.
    if (m_MemDev.Open(MEM_DEV, 1, 1, true))
    {
        auto mapping = std::make_shared<QW::CMappedMem>();
        if (mapping->MapFile(m_MemDev, PREVIEW_PICTURE_DDR_SIZE, PREVIEW_PICTURE_DDR_BASE))
        {
            m_Mapping = std::move(mapping);
            m_Address = m_Mapping->GetPointer();
        }
    }
    if (m_Address == nullptr)
    {
        m_Log.error("%s(): cannot map the preview area, 0x%x bytes at physical 0x%llx", "PreviewCapturer",
                    PREVIEW_PICTURE_DDR_SIZE, static_cast<unsigned long long>(PREVIEW_PICTURE_DDR_BASE));
    }
    m_Fpga->Write(REG_AREA_ADDRESS_LOW, static_cast<uint32_t>(PREVIEW_PICTURE_DDR_BASE));
    m_Fpga->Write(REG_AREA_ADDRESS_HIGH, static_cast<uint32_t>(PREVIEW_PICTURE_DDR_BASE >> 32));
}

PreviewCapturer::~PreviewCapturer()
{
    m_Picture = Vzm::Picture();
    m_Address = nullptr;
    m_Mapping.reset();  // unmapped here unless a picture handed out still holds the area
    m_MemDev.Close();
}

unsigned PreviewCapturer::GetStride(unsigned width)
{
    const uint64_t clocks = (uint64_t{width} + PPC_MODE - 1) / PPC_MODE;
    const uint64_t bytes = clocks * PPC_MODE_BYTES;
    const uint64_t stride =
        (bytes + DATA_WIDTH_ALIGN_BYTES - 1) / DATA_WIDTH_ALIGN_BYTES * DATA_WIDTH_ALIGN_BYTES;
    return static_cast<unsigned>(
        std::min<uint64_t>(stride, UINT32_MAX & ~uint64_t{DATA_WIDTH_ALIGN_BYTES - 1}));
}

bool PreviewCapturer::PreparePicture(const Vzm::PictureInfo_t& info, bool halved)
{
    m_Picture = Vzm::Picture();
    const uint64_t stride =
        info.width <= UINT32_MAX ? GetStride(static_cast<unsigned>(info.width)) : UINT64_MAX;
    if (info.width == 0 || info.height == 0 || stride > MAX_STRIDE || info.height > MAX_LINES ||
        stride * info.height > PREVIEW_PICTURE_DDR_SIZE)
    {
        m_Log.error("%s(): a capture of %llux%llu does not fit the preview area", "PreparePicture",
                    static_cast<unsigned long long>(info.width),
                    static_cast<unsigned long long>(info.height));
        return false;
    }
    const auto lines = static_cast<uint32_t>(info.height);
    m_Fpga->Write(REG_LAYOUT, static_cast<uint32_t>(stride) | lines << 16 |
                                  (halved ? LAYOUT_MODE_HALVED : LAYOUT_MODE_FULL) << 28);

    QW::CSlice<uint8_t> planes[Vzm::Picture::CHANNELS];
    if (m_Address != nullptr)
    {
        planes[0] = QW::CSlice<uint8_t>(m_Mapping, m_Address, stride * lines);
    }
    const uint32_t lineSizes[Vzm::Picture::CHANNELS] = {static_cast<uint32_t>(stride), 0, 0};
    m_Log.debug("width %u height %u stride %u pixelFormat %u", static_cast<unsigned>(info.width), lines,
                static_cast<unsigned>(stride), static_cast<unsigned>(info.pixelFormat.format));
    m_Picture = Vzm::Picture(info.Clone(), Vzm::Pcr(), planes, lineSizes);
    return true;
}

bool PreviewCapturer::RequestPicture(Vzm::Picture& out)
{
    if (m_Address == nullptr)
    {
        if (!s_UnmappedLogged.exchange(true))
        {
            m_Log.error("%s(): the preview area is not mapped", "RequestPicture");
        }
        return false;
    }
    if (m_Picture.IsEmpty())
    {
        return false;
    }
    RegisterSequence::Strobe(*m_Fpga, REG_TRIGGER);
    if (!WaitDataReady())
    {
        return false;
    }
    const Vzm::Picture copy(m_Picture, true, true);
    return GetTranslatePicture(copy, out);
}

bool PreviewCapturer::WaitDataReady()
{
    for (uint32_t poll = 0; poll < READY_POLLS; ++poll)
    {
        if ((m_Fpga->Read(REG_STATE) & 7U) == 0)
        {
            if (s_WaitTimeout.exchange(false))
            {
                m_Log.info("data ready");
            }
            return true;
        }
        QW::Clock::SleepMs(READY_POLL_MS);
    }
    if (!s_WaitTimeout.exchange(true))
    {
        m_Log.warn("wait data ready timeout");
    }
    return false;
}

bool PreviewCapturer::GetTranslatePicture(const Vzm::Picture& in, Vzm::Picture& out)
{
    const std::shared_ptr<const Vzm::PictureInfo_t> info = in.GetInfo();
    if (info == nullptr)
    {
        return false;
    }
    const Vzm::PictureInfo_t::PixelFormat_e format = info->pixelFormat.format;
    if (format == Vzm::PictureInfo_t::PIXEL_FORMAT_CAPTURE)
    {
        out = in;
        s_TranslateError = false;
        return true;
    }
    if (format != Vzm::PictureInfo_t::PIXEL_FORMAT_I422 && format != Vzm::PictureInfo_t::PIXEL_FORMAT_I444)
    {
        TranslateError("%s Unsupport pixel format(%u)", "GetTranslatePicture", static_cast<unsigned>(format));
        return false;
    }
    const QW::CSlice<uint8_t> plane = in.GetChannel(0);
    const uint64_t lineSize = in.GetChannelLineSize(0);
    const uint64_t lines = info->height;
    if (!plane.HasBuffer() || lineSize == 0 || plane.Length() != lineSize * lines)
    {
        TranslateError("%s Input picture size(%lu) is not dismatch lineSize(%lu) height(%lu)",
                       "GetTranslatePicture", static_cast<unsigned long>(plane.Length()),
                       static_cast<unsigned long>(lineSize), static_cast<unsigned long>(lines));
        return false;
    }
    Vzm::Picture picture(info, in.GetPts());
    if (!picture.GetChannel(0).HasBuffer())
    {
        TranslateError("%s Output picture has no planes (%s)", "GetTranslatePicture",
                       Vzm::GetPictureInfoString(*info).c_str());
        return false;
    }
    SplitLines(plane.Data(), lineSize, in.GetChannelLineSampleSize(0), lines, picture,
               format == Vzm::PictureInfo_t::PIXEL_FORMAT_I444);
    out = picture;
    s_TranslateError = false;
    return true;
}
