// The simulated board's reading of the encoder's transmit ring: the coded stream another process
// left there, cut into NAL units and access units (CCodedStreamSplitter, markers read for their
// stamps) and packed into RTP (CRtpPacketiser), in pieces of the size the model reads.
//
// Input: a codec octet (even H.264, odd HEVC), a piece-size octet (pieces of 1 to 256 times 16
// bytes), then the ring's bytes. Promises checked: no unit handed on is empty, longer than the
// splitter's bound or holds the bytes that end a unit; every packet fits the MTU and carries a
// valid header; each access unit ends in exactly one marked packet.

#include <cstring>
#include <vector>

#include "CodedStreamSplitter.h"
#include "FuzzSupport.h"
#include "RtpPacketiser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const auto codec = data[0] % 2 == 0 ? CRtpPacketiser::Codec_e::H264 : CRtpPacketiser::Codec_e::Hevc;
    const size_t piece = (size_t(data[1]) + 1) * 16;
    data += 2;
    size -= 2;

    CCodedStreamSplitter splitter(codec);
    CRtpPacketiser packetiser(codec, 96, 0x12345678, 0);
    size_t lastUnits = 0;
    size_t markers = 0;
    const CRtpPacketiser::Sink_t send = [&](const uint8_t* packet, size_t length)
    {
        FUZZ_CHECK(length > CRtpPacketiser::kHeaderSize && length <= CRtpPacketiser::kMaxPacketForMtu1500);
        FUZZ_CHECK(packet[0] == 0x80 && (packet[1] & 0x7F) == 96);
        markers += (packet[1] & 0x80) != 0;
    };
    const CCodedStreamSplitter::Sink_t sink =
        [&](const uint8_t* nal, size_t length, uint32_t stamp, bool last)
    {
        FUZZ_CHECK(length > 0 && length <= CCodedStreamSplitter::kMaxNal);
        for (size_t i = 0; i + 2 < length; ++i)
            FUZZ_CHECK(!(nal[i] == 0 && nal[i + 1] == 0 && nal[i + 2] <= 1));
        const size_t before = markers;
        packetiser.Put(nal, length, stamp, last, send);
        // A unit too short for its NAL header sends nothing; any other last one sends one mark.
        const size_t header = codec == CRtpPacketiser::Codec_e::H264 ? 1 : 2;
        FUZZ_CHECK(markers - before == (last && length >= header ? 1u : 0u));
        lastUnits += last;
    };
    for (size_t at = 0; at < size; at += piece)
        splitter.Put(data + at, std::min(piece, size - at), 0, sink);
    FUZZ_CHECK(splitter.AccessUnits() == lastUnits);
    return 0;
}
