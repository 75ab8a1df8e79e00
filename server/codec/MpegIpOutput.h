#pragma once

#include "VideoAccessUnit.h"
#include "VideoCoderConfig.h"

extern "C"
{
#include <libavcodec/codec_id.h>
}

#include <cstdint>
#include <string>

struct AVFormatContext;

namespace log4cpp
{
class Category;
}

// Sends the encoder's H.264 or HEVC access units as an MPEG transport stream of one video stream,
// padded to a constant rate of the bitrate plus 2 Mb/s, in datagrams of seven 188-byte packets.
// Only UDP and RTP addresses are opened: the address comes from a client, and no other protocol
// (files among them) is the server's to write.
class MpegIpOutput
{
public:
    static constexpr const char* PROTOCOLS = "udp,rtp";

    MpegIpOutput();
    ~MpegIpOutput();
    MpegIpOutput(const MpegIpOutput&) = delete;
    MpegIpOutput& operator=(const MpegIpOutput&) = delete;

    // The stream's description; taken by the next OpenOutput.
    void Configure(const Vzm::VideoEncoder::VideoEncoderConfig_t& config, AVCodecID codec);
    // 0 once the stream is open, -1 with the reason logged; an open stream is closed first.
    int OpenOutput(const std::string& url);
    // Muxes one access unit; ignored while closed.
    void ReceiveAccessUnit(const Vzm::VideoAccessUnit& unit);
    // Finishes the stream; 0.
    int CloseOutput();

    bool IsOpen() const { return m_Opened; }

private:
    void FreeContext(bool closeIo);

    AVFormatContext* m_Context = nullptr;
    AVCodecID m_Codec = AV_CODEC_ID_H264;
    Vzm::VideoEncoder::VideoEncoderConfig_t m_Config;
    uint64_t m_LastPts = 0;
    uint64_t m_PtsOffset = 0;
    bool m_Opened = false;
    log4cpp::Category& m_Log;
};
