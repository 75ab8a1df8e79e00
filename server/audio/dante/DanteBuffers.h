#pragma once

#include "DanteHeader.h"
#include "DanteSharedMemory.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Dante
{
// The words of the header that place the rings, as they stood when the buffers were attached.
struct Layout
{
    uint32_t flags = 0;
    uint32_t txOffset = 0;
    uint32_t rxOffset = 0;
    uint32_t timingObjectOffset = 0;
    uint32_t samplesPerChannel = 0;
    uint32_t channelStride = 0;
    uint32_t txChannels = 0;
    uint32_t rxChannels = 0;

    bool operator==(const Layout&) const = default;
};

// The Dante module's buffers: the main segment with its header and, when the header says so, the
// "Tx" and "Rx" segments, with the start of every channel's ring. The header is checked before
// anything is used: every ring, the timing subheader and its semaphore name must lie inside their
// segments, or the attach fails with EINVAL and nothing stays attached.
class Buffers
{
public:
    // More channels than any Dante device carries: a header asking for them is refused.
    static constexpr uint32_t MAX_CHANNELS = 1024;

    Buffers() = default;
    ~Buffers() { disconnect(); }
    Buffers(const Buffers&) = delete;
    Buffers& operator=(const Buffers&) = delete;

    int connect(const std::string& name, bool globalNamespace);
    void disconnect();
    bool isGlobalNamespace() const { return m_GlobalNamespace; }

    buffers_header* getHeader() const { return m_Header; }
    timing_object_subheader* getTimingObjectSubheader() const { return m_TimingObjectSubheader; }
    // Bytes from the subheader to the end of the main segment (0 without a subheader).
    size_t getTimingObjectSubheaderSize() const { return m_TimingObjectSubheaderSize; }
    // The start of a channel's ring; the index must be below the count read at attach time
    // (null otherwise).
    int32_t* getDanteTxChannel(uint32_t index) const;
    int32_t* getDanteRxChannel(uint32_t index) const;

    // The layout read at attach time, and whether the header still describes it.
    const Layout& getLayout() const { return m_Layout; }
    bool layoutUnchanged() const;

private:
    static Layout ReadLayout(const buffers_header& header);
    // Fills `channels` with the ring starts of an area, or gives EINVAL when one would leave it.
    int LocateRings(const SharedMemory& segment, uint32_t offset, uint32_t count,
                    std::vector<int32_t*>& channels) const;
    int Attach(const std::string& name);

    bool m_GlobalNamespace = false;
    SharedMemory m_Main;
    SharedMemory m_Tx;
    SharedMemory m_Rx;
    buffers_header* m_Header = nullptr;
    timing_object_subheader* m_TimingObjectSubheader = nullptr;
    size_t m_TimingObjectSubheaderSize = 0;
    std::vector<int32_t*> m_TxChannels;
    std::vector<int32_t*> m_RxChannels;
    Layout m_Layout;
};
}  // namespace Dante
