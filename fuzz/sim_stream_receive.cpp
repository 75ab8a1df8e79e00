// What the simulated board's receive path takes from the network and from the board's kernel: the
// RTP depacketiser (H.264 and HEVC packet kinds, sequence numbers, fragmented units) and the
// reading of the kernel's source-filter table.
//
// Input: one octet; bit 7 set: the rest is the text of /proc/net/mcfilter. Otherwise bit 0
// chooses the codec (0 H.264, 1 HEVC) and the rest is datagrams, each behind its length in two
// octets, most significant first.

#include "RtpDepacketizer.h"
#include "SimStreamReceiver.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if ((data[0] & 0x80) != 0)
    {
        const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
        const auto sources = CSimStreamReceiver::IncludedSources(text, 2, 0xEF010203, {0x0A000005});
        for (size_t i = 1; i < sources.size(); ++i)
            if (sources[i - 1] >= sources[i])
                std::abort();  // sorted, each once
        return 0;
    }
    const auto codec = (data[0] & 1) != 0 ? CRtpDepacketizer::CODEC_HEVC : CRtpDepacketizer::CODEC_H264;
    const size_t header = codec == CRtpDepacketizer::CODEC_HEVC ? 2 : 1;
    CRtpDepacketizer depacketizer(
        [&](const CRtpDepacketizer::Nal_t& nal)
        {
            // A unit is never shorter than its header, nor past what the ring's reader reassembles.
            if (nal.size < header || nal.size > CRtpDepacketizer::kMaxNalSize)
                std::abort();
            volatile uint8_t last = nal.data[nal.size - 1];
            (void)last;
        });
    size_t at = 1;
    while (at + 2 <= size)
    {
        const size_t length = size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        const size_t taken = length < size - at ? length : size - at;
        depacketizer.Push(data + at, taken, codec);
        at += taken;
    }
    return 0;
}
