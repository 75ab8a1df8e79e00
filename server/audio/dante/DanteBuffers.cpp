/*
 * Attaches the Dante segments and turns the offsets in their header into ring pointers. The
 * header's placing words are copied once, and checks and pointers are worked out from that copy,
 * since the Dante side can rewrite the shared original at any time. Comparing the copy with the
 * live header later shows whether the pointers still fit. A failure at any step undoes the whole
 * attach.
 */
#include "DanteBuffers.h"

#include <cerrno>
#include <cstring>

namespace Dante
{
Layout Buffers::ReadLayout(const buffers_header& header)
{
    Layout layout;
    layout.flags = load(header.flags);
    layout.txOffset = load(header.tx_offset);
    layout.rxOffset = load(header.rx_offset);
    layout.timingObjectOffset = load(header.timing_object_offset);
    layout.samplesPerChannel = load(header.samples_per_channel);
    layout.channelStride = load(header.channel_stride);
    layout.txChannels = load(header.tx_channels);
    layout.rxChannels = load(header.rx_channels);
    return layout;
}

int Buffers::connect(const std::string& name, bool globalNamespace)
{
    // m_Header is set only at the end of a successful Attach, so non-null means fully attached.
    if (m_Header != nullptr)
        return EALREADY;
    m_GlobalNamespace = globalNamespace;
    const int error = Attach(name);
    if (error != 0)
        disconnect();
    return error;
}

int Buffers::Attach(const std::string& name)
{
    int error = m_Main.connect(name, false);
    if (error != 0)
        return error;
    // Must come before the header is read, as a shorter segment would be read past its end.
    if (m_Main.size() < sizeof(buffers_header))
        return EINVAL;
    auto* base = static_cast<uint8_t*>(m_Main.get());
    auto* header = reinterpret_cast<buffers_header*>(base);
    m_Layout = ReadLayout(*header);
    if (m_Layout.txChannels > MAX_CHANNELS || m_Layout.rxChannels > MAX_CHANNELS)
        return EINVAL;

    if (m_Layout.timingObjectOffset != 0)
    {
        const uint64_t offset = m_Layout.timingObjectOffset;
        // The sum is made in 64 bits and cannot wrap. Passing this test also keeps the
        // subtractions below from going under zero.
        if (offset % alignof(timing_object_subheader) != 0 || offset + TIMING_SUBHEADER_FIXED > m_Main.size())
            return EINVAL;
        auto* subheader = reinterpret_cast<timing_object_subheader*>(base + offset);
        const size_t available = m_Main.size() - size_t(offset);
        // The name must end within the segment, or later use of it as a C string would run past
        // the mapping.
        if (load(subheader->kind) == TIMING_KIND_SEMAPHORE &&
            std::memchr(subheader->semaphore_name, 0, available - TIMING_SUBHEADER_FIXED) == nullptr)
            return EINVAL;
        m_TimingObjectSubheader = subheader;
        m_TimingObjectSubheaderSize = available;
    }

    const SharedMemory* txSegment = &m_Main;
    const SharedMemory* rxSegment = &m_Main;
    if ((m_Layout.flags & FLAG_SEPARATE_SEGMENTS) != 0)
    {
        if ((error = m_Tx.connect(name + "Tx", false)) != 0 ||
            (error = m_Rx.connect(name + "Rx", false)) != 0)
            return error;
        txSegment = &m_Tx;
        rxSegment = &m_Rx;
    }
    if ((error = LocateRings(*txSegment, m_Layout.txOffset, m_Layout.txChannels, m_TxChannels)) != 0 ||
        (error = LocateRings(*rxSegment, m_Layout.rxOffset, m_Layout.rxChannels, m_RxChannels)) != 0)
        return error;
    // Last, once every ring has been located.
    m_Header = header;
    return 0;
}

int Buffers::LocateRings(const SharedMemory& segment, uint32_t offset, uint32_t count,
                         std::vector<int32_t*>& channels) const
{
    auto* area = static_cast<uint8_t*>(segment.get());
    const uint64_t ringBytes = uint64_t(m_Layout.samplesPerChannel) * sizeof(int32_t);
    channels.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i)
    {
        // The Dante side places channel i at i times the stride taken as a 32-bit value.
        const uint64_t start = uint64_t(offset) + uint32_t(i * m_Layout.channelStride);
        // With offset 4096, stride 192000 and 48000 samples per channel, channel 2 starts at
        // 388096 and its 192000 bytes end at 580096, which the segment must reach. The start must
        // also be a multiple of 4, because the ring is accessed as 32-bit integers.
        if (start % sizeof(int32_t) != 0 || start + ringBytes > segment.size())
        {
            channels.clear();
            return EINVAL;
        }
        channels[i] = reinterpret_cast<int32_t*>(area + start);
    }
    return 0;
}

void Buffers::disconnect()
{
    // Also runs after an Attach that stopped halfway and from the destructor, so some of the
    // segments may not be connected. Every pointer into them is dropped with them.
    m_Rx.disconnect();
    m_Tx.disconnect();
    m_Main.disconnect();
    m_Header = nullptr;
    m_TimingObjectSubheader = nullptr;
    m_TimingObjectSubheaderSize = 0;
    m_TxChannels.clear();
    m_RxChannels.clear();
    m_Layout = Layout();
}

int32_t* Buffers::getDanteTxChannel(uint32_t index) const
{
    return index < m_TxChannels.size() ? m_TxChannels[index] : nullptr;
}

int32_t* Buffers::getDanteRxChannel(uint32_t index) const
{
    return index < m_RxChannels.size() ? m_RxChannels[index] : nullptr;
}

bool Buffers::layoutUnchanged() const
{
    // Reads the placing words again; a change in any one of them means that the stored ring
    // pointers may no longer match.
    return m_Header != nullptr && ReadLayout(*m_Header) == m_Layout;
}
}  // namespace Dante
