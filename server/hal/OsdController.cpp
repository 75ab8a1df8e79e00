#include "OsdController.h"

#include "Lt8668sxControlHal.h"

#include <algorithm>
#include <cstring>

OsdController::OsdController(Lt8668sxControlHal& chip)
    : m_Lt8668sx(chip),
      m_Fpga(FpgaMemAdapter::Instance()),
      m_Log(log4cpp::Category::getInstance("kvz.osdcontroller"))
{
    m_Fpga->Write(REG_OSD_INIT, 0);
    // The arguments every "/dev/mem" mapping of the system uses: read-write, synchronous.
    if (m_MemDev.Open(MEM_DEV, 1, 1, true))
    {
        m_Mapping.MapFile(m_MemDev, OSD_BITMAP_DDR_SIZE, OSD_BITMAP_DDR_BASE);
    }
    if (!m_Mapping.IsValid())
    {
        m_Log.error("%s(): cannot map the OSD bitmap area, 0x%x bytes at physical 0x%llx", "OsdController",
                    OSD_BITMAP_DDR_SIZE, static_cast<unsigned long long>(OSD_BITMAP_DDR_BASE));
    }
}

OsdController::~OsdController()
{
    m_Mapping.Unmap();
    m_MemDev.Close();
}

void OsdController::EnableDisplay(bool on)
{
    m_Lt8668sx.EnableOsdDisplay(on);
}

void OsdController::SetOverlayIpAddr(const std::string& address) const
{
    m_Lt8668sx.SetOsdOverlayIpAddr(address);
}

uint32_t OsdController::GetDstStride(uint32_t srcStride)
{
    const uint64_t aligned = (uint64_t{srcStride} + STRIDE_ALIGN - 1) / STRIDE_ALIGN * STRIDE_ALIGN;
    return static_cast<uint32_t>(std::min<uint64_t>(aligned, MAX_STRIDE));
}

uint32_t OsdController::Configure(const Config_t& config)
{
    uint32_t width = config.width;
    if (width > MAX_WIDTH)
    {
        m_Log.warn("Truncate OSD dst width %u to %u", width, MAX_WIDTH);
        width = MAX_WIDTH;
    }
    uint32_t height = config.height;
    if (height > MAX_HEIGHT)
    {
        m_Log.warn("Truncate OSD dst height %u to %u", height, MAX_HEIGHT);
        height = MAX_HEIGHT;
    }
    const uint64_t aligned = (uint64_t{config.stride} + STRIDE_ALIGN - 1) / STRIDE_ALIGN * STRIDE_ALIGN;
    if (aligned > MAX_STRIDE)
    {
        m_Log.warn("Truncate OSD dst stride %u to %u",
                   static_cast<uint32_t>(std::min<uint64_t>(aligned, UINT32_MAX)), MAX_STRIDE);
    }
    const uint32_t dstStride = GetDstStride(config.stride);
    m_Fpga->Write(REG_WIDTH, width);
    m_Fpga->Write(REG_HEIGHT, height);
    m_Fpga->Write(REG_STRIDE, dstStride);
    m_Fpga->Write(REG_CONTROL, config.control);
    m_Fpga->Write(REG_PARAM0, config.param0);
    m_Fpga->Write(REG_PARAM1, config.param1);
    m_Width = width;
    m_Height = height;
    m_SrcStride = config.stride;
    return config.stride;
}

uint32_t OsdController::UpdateBmpBuffer(const QW::CSlice<unsigned char>& bitmap)
{
    const uint32_t dstStride = GetDstStride(m_SrcStride);
    m_Log.debug("osd_size: %dx%d, src_stride: %d, dst_stride: %d", m_Width, m_Height, m_SrcStride, dstStride);
    if (m_Height == 0)
    {
        return 0;
    }
    if (!m_Mapping.IsValid())
    {
        if (!m_UnmappedLogged.exchange(true))
        {
            m_Log.error("%s(): the OSD bitmap area is not mapped", "UpdateBmpBuffer");
        }
        return 0;
    }
    // 2160 rows of 4096 bytes fit the area; a layout that would not is refused whole.
    if (uint64_t{m_Height} * dstStride > m_Mapping.GetSize())
    {
        m_Log.error("%s(): %u rows of %u bytes do not fit the OSD bitmap area", "UpdateBmpBuffer", m_Height,
                    dstStride);
        return 0;
    }
    const size_t copy = std::min(m_Width, dstStride);
    const size_t size = bitmap.HasBuffer() ? bitmap.Length() : 0;
    uint8_t* area = m_Mapping.GetPointer();
    for (uint32_t i = 0; i < m_Height; ++i)
    {
        uint8_t* row = area + size_t{m_Height - 1 - i} * dstStride;
        const size_t from = size_t{i} * m_SrcStride;
        const size_t available = from < size ? std::min(copy, size - from) : 0;
        if (available != 0)
        {
            std::memcpy(row, bitmap.Data() + from, available);
        }
        std::memset(row + available, 0, dstStride - available);
    }
    return m_Height;
}
