// The Dante module's shared memory as this process reads it: the header and timing subheader that
// Dante::Buffers checks before it locates the rings, the timing object's semaphore name, and the
// receiver's and sender's resets and transfers on whatever layout passed the checks. Every ring
// located must lie inside its segment.
//
// Input: the main segment's bytes, then the "Tx" and the "Rx" segment's (an empty part: no such
// segment).

#include "DanteAudioReceiver.h"
#include "DanteAudioSender.h"
#include "DanteSystem.h"
#include "DanteTiming.h"
#include "FuzzSupport.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace
{
// Makes or removes the segment, and gives its size (0 when removed).
size_t PutSegment(const std::string& name, const std::string& bytes)
{
    const std::string posix = Dante::posixName(name);
    shm_unlink(posix.c_str());
    if (bytes.empty())
        return 0;
    const int fd = shm_open(posix.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return 0;
    const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    close(fd);
    return written ? bytes.size() : 0;
}

bool Inside(const int32_t* ring, size_t samples, const void* segment, size_t size)
{
    const auto* start = reinterpret_cast<const uint8_t*>(ring);
    const auto* base = static_cast<const uint8_t*>(segment);
    return start >= base && size_t(start - base) + samples * sizeof(int32_t) <= size;
}

void CheckRings(const Dante::Buffers& buffers, size_t mainSize)
{
    const Dante::Layout& layout = buffers.getLayout();
    const bool split = (layout.flags & Dante::FLAG_SEPARATE_SEGMENTS) != 0;
    // Each ring lies inside its segment (the "Tx" and "Rx" segments are mapped where only the
    // client knows; the sanitizer watches those reads).
    const void* main = buffers.getHeader();
    for (uint32_t i = 0; i < layout.txChannels; ++i)
    {
        const int32_t* ring = buffers.getDanteTxChannel(i);
        FUZZ_CHECK(ring != nullptr);
        if (!split)
            FUZZ_CHECK(Inside(ring, layout.samplesPerChannel, main, mainSize));
    }
    for (uint32_t i = 0; i < layout.rxChannels; ++i)
    {
        const int32_t* ring = buffers.getDanteRxChannel(i);
        FUZZ_CHECK(ring != nullptr);
        if (!split)
            FUZZ_CHECK(Inside(ring, layout.samplesPerChannel, main, mainSize));
    }
    FUZZ_CHECK(buffers.getDanteRxChannel(layout.rxChannels) == nullptr);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::Root();
    const std::vector<std::string> parts = FuzzSupport::Parts(data, size, 3);
    const size_t mainSize = PutSegment("DanteEP", parts[0]);
    PutSegment("DanteEPTx", parts.size() > 1 ? parts[1] : "");
    PutSegment("DanteEPRx", parts.size() > 2 ? parts[2] : "");

    {
        Dante::Buffers buffers;
        if (buffers.connect("DanteEP", false) == 0)
        {
            FUZZ_CHECK(mainSize >= sizeof(Dante::buffers_header));
            CheckRings(buffers, mainSize);
            if (buffers.getTimingObjectSubheader() != nullptr)
            {
                Dante::Timing timing;
                timing.open(buffers.getTimingObjectSubheader(), false,
                            buffers.getTimingObjectSubheaderSize());
            }
        }
        else
        {
            FUZZ_CHECK(buffers.getHeader() == nullptr && buffers.getDanteTxChannel(0) == nullptr);
        }
    }

    // Both directions reset and move a few batches on whatever passed: reads and writes stay in
    // the rings.
    DanteAudioReceiver receiver("DanteEP");
    if (receiver.Attach() == 0)
    {
        receiver.Reset();
        for (const uint32_t periods : {1U, 7U, 0xffffffffU})
            receiver.Transfer(periods);
    }
    DanteAudioSender sender("DanteEP");
    sender.SubscribeAudio(QW::CFunctor<void(uint32_t, DanteAudio::Block_t&)>::FromCallable(
        [](uint32_t count, DanteAudio::Block_t& block)
        { block.push_back(QW::CSlice<int32_t>(size_t(count) * 3)); }));
    if (sender.Attach() == 0)
    {
        sender.Reset();
        for (const uint32_t periods : {1U, 7U, 0xffffffffU})
            sender.Transfer(periods);
    }
    return 0;
}
