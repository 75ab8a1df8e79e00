#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "RtpPacketiser.h"

// Cuts the coded stream the encoder writes into its transmit ring into NAL units and access
// units, as the FPGA reads it. The stream is Annex B: NAL units after start codes, zero bytes
// between them (each unit the encoder closes is followed by zero fill to the ring's next block).
//
// - The encoder opens each access unit with its marker: a 32-byte filler-typed unit whose head is
//   00 00 01 0C AB CD EF 80, then the time of day (nanoseconds, seconds) and the 90 kHz stamp, big
//   endian. It is read for the stamp and never sent.
// - Filler data ends the access unit (the encoder closes each frame with one) and is not sent.
// - End of sequence and end of stream are sent, and end the access unit too.
// - Every other NAL unit belongs to the access unit under way; the last one before the access
//   unit ends is handed on as its last.
//
// A NAL unit is complete once the bytes after it are seen (a start code or zero fill), so the
// last one of the stream so far waits for the next bytes. A unit longer than kMaxNal is dropped.
class CCodedStreamSplitter
{
public:
    using Codec_e = CRtpPacketiser::Codec_e;
    static constexpr size_t kMaxNal = 16u << 20;
    static constexpr size_t kMarkerSize = 32;

    // Called with each NAL unit (without its start code) to send, the access unit's 90 kHz stamp
    // and whether it is the access unit's last. The bytes are valid until it returns.
    using Sink_t = std::function<void(const uint8_t* nal, size_t length, uint32_t stamp, bool last)>;

    explicit CCodedStreamSplitter(Codec_e codec) : m_Codec(codec) {}

    // The stream's next bytes. `clockStamp` is the 90 kHz stamp of now, taken for an access unit
    // that came without a marker.
    void Put(const uint8_t* bytes, size_t length, uint32_t clockStamp, const Sink_t& sink);
    // The codec of the units from now on.
    void SetCodec(Codec_e codec) { m_Codec = codec; }
    // Forgets everything under way (the ring was reset).
    void Reset(Codec_e codec);

    uint64_t AccessUnits() const { return m_AccessUnits; }
    uint64_t DroppedNals() const { return m_Dropped; }

private:
    void TakeNal(const uint8_t* nal, size_t length, uint32_t clockStamp, const Sink_t& sink);
    void TakeMarker(const uint8_t* marker);
    void Hold(const uint8_t* nal, size_t length, uint32_t clockStamp);
    void EndAccessUnit(const Sink_t& sink);
    void SendHeld(bool last, const Sink_t& sink);

    Codec_e m_Codec;
    std::vector<uint8_t> m_Buffer;  // bytes from the current scan position on
    size_t m_Scan = 0;              // where the next search in m_Buffer starts
    size_t m_NalStart = 0;          // first byte of the unit under way, when m_InNal
    bool m_InNal = false;
    bool m_Skipping = false;      // the unit under way outgrew kMaxNal: skip to its end
    std::vector<uint8_t> m_Held;  // the last complete unit, not sent until its successor is known
    uint32_t m_Stamp = 0;
    bool m_HaveStamp = false;
    uint64_t m_AccessUnits = 0;
    uint64_t m_Dropped = 0;
};
