/*
 * Wraps encoded video access units in an MPEG transport stream and sends it through libavformat.
 * Configure only stores the stream description; OpenOutput builds the muxer context from it, opens
 * the address and writes the header, and only then does ReceiveAccessUnit accept data. Time stamps
 * are unrolled across the 33-bit wrap before muxing. CloseOutput pads the last datagram, writes
 * the trailer and frees the context. A failed open frees its context too, so a context that
 * outlives OpenOutput has had its header written.
 */
#include "MpegIpOutput.h"

#include "FfmpegConversions.h"

#include <log4cpp/Category.hh>

extern "C"
{
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <cstring>

namespace
{
constexpr int64_t MUX_RATE_MARGIN = 2000000;  // bit/s above the coded rate
// PTS values have 33 bits at 90 kHz, so they start over after about 26.5 hours.
constexpr uint64_t PTS_WRAP = uint64_t(1) << 33;
constexpr uint64_t PTS_HALF_WRAP = (uint64_t(1) << 32) - 1;
constexpr int TS_PACKET_SIZE = 188;
constexpr int TS_PACKETS_PER_DATAGRAM = 7;

// Null packets (PID 0x1FFF) up to the next whole datagram, so that the last one the closing flush
// sends is as long as every other (a video stream leaves nothing for the trailer to write).
void PadToDatagram(AVIOContext* io)
{
    if (!io)
        return;
    // Counts whole packets still waiting in the I/O buffer. With 10 waiting, 10 % 7 is 3, so four
    // null packets are added to make 14; a multiple of 7 adds none.
    const int pending = int((io->buf_ptr - io->buffer) / TS_PACKET_SIZE);
    uint8_t null[TS_PACKET_SIZE];
    std::memset(null, 0xFF, sizeof(null));
    // Sync byte, then the PID across two bytes, then 0x10 for payload only with continuity counter
    // 0. The payload stays 0xFF.
    null[0] = 0x47;
    null[1] = 0x1F;
    null[2] = 0xFF;
    null[3] = 0x10;
    for (int i = pending % TS_PACKETS_PER_DATAGRAM; i != 0 && i < TS_PACKETS_PER_DATAGRAM; ++i)
        avio_write(io, null, sizeof(null));
}
}  // namespace

MpegIpOutput::MpegIpOutput() : m_Log(log4cpp::Category::getInstance("kvz.vcuipout")) {}

MpegIpOutput::~MpegIpOutput()
{
    CloseOutput();
}

void MpegIpOutput::Configure(const Vzm::VideoEncoder::VideoEncoderConfig_t& config, AVCodecID codec)
{
    // An already open stream keeps the description it was opened with.
    m_Config.targetBitrate = config.targetBitrate;
    m_Config.maxBitrate = config.maxBitrate;
    m_Config.gopLength = config.gopLength;
    m_Config.profile = config.profile;
    m_Config.level = config.level;
    m_Config.pictureInfo = config.pictureInfo;
    m_Codec = codec;
}

void MpegIpOutput::FreeContext(bool closeIo)
{
    // Only for a pb that OpenOutput opened itself; avformat_free_context does not close it.
    if (closeIo)
        avio_closep(&m_Context->pb);
    avformat_free_context(m_Context);
    m_Context = nullptr;
}

int MpegIpOutput::OpenOutput(const std::string& url)
{
    if (m_Context)
        CloseOutput();
    m_Opened = false;
    avformat_alloc_output_context2(&m_Context, nullptr, "mpegts", url.c_str());
    if (!m_Context)
    {
        m_Log.error("Could not create output context");
        return -1;
    }
    AVStream* stream = avformat_new_stream(m_Context, nullptr);
    if (!stream)
    {
        m_Log.error("Failed allocating output stream");
        FreeContext(false);
        return -1;
    }
    // Matches the 90 kHz stamps that ReceiveAccessUnit passes on without rescaling.
    stream->time_base = AVRational{1, 90000};
    AVCodecParameters* parameters = stream->codecpar;
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = m_Codec;
    parameters->codec_tag = 0;
    parameters->width = int(m_Config.pictureInfo.width);
    parameters->height = int(m_Config.pictureInfo.height);
    parameters->format = Vzm::ConvertToAvFramePixelFormat(m_Config.pictureInfo.pixelFormat);
    parameters->profile = Vzm::ConvertVideoProfileToAvProfile(m_Config.profile);
    // Any codec other than H.264 gets its level converted as HEVC.
    parameters->level = m_Codec == AV_CODEC_ID_H264 ? Vzm::ConvertVideoLevelToAvAvcLevel(m_Config.level)
                                                    : Vzm::ConvertVideoLevelToAvHevcLevel(m_Config.level);
    parameters->bit_rate = int64_t(m_Config.targetBitrate);

    av_dump_format(m_Context, 0, url.c_str(), 1);

    const bool ownsIo = !(m_Context->oformat->flags & AVFMT_NOFILE);
    if (ownsIo)
    {
        // 1316 is 7 * 188, one full datagram. The whitelist makes the open fail for any other
        // protocol. The dictionary is freed on both outcomes, as avio_open2 leaves unused entries
        // in it.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "pkt_size", "1316", 0);
        av_dict_set(&options, "reuse", "1", 0);
        av_dict_set(&options, "protocol_whitelist", PROTOCOLS, 0);
        const int opened = avio_open2(&m_Context->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
        av_dict_free(&options);
        if (opened < 0)
        {
            m_Log.error("Could not open output file '%s'", url.c_str());
            FreeContext(false);
            return -1;
        }
    }

    // Must be set before the header is written, when the muxer reads it. A target of 10000000
    // bit/s gives 12000000, and null packets fill the difference.
    const std::string muxRate = std::to_string(int64_t(m_Config.targetBitrate) + MUX_RATE_MARGIN);
    av_opt_set(m_Context->priv_data, "muxrate", muxRate.c_str(), 0);
    // Datagrams leave when they are full, not after every access unit.
    m_Context->flush_packets = 0;
    m_Log.debug("muxrate %s", muxRate.c_str());

    AVDictionary* formatOptions = nullptr;
    av_dict_set(&formatOptions, "max_delay", "1000000", 0);
    const int written = avformat_write_header(m_Context, &formatOptions);
    av_dict_free(&formatOptions);
    if (written < 0)
    {
        m_Log.error("Error occurred when opening output file");
        // No trailer here: it may only follow a header that was written successfully.
        FreeContext(ownsIo);
        return -1;
    }
    m_Opened = true;
    return 0;
}

void MpegIpOutput::ReceiveAccessUnit(const Vzm::VideoAccessUnit& unit)
{
    if (!m_Opened)
        return;
    AVPacket* packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, int(unit.GetSize())) < 0)
    {
        m_Log.error("Failed to initialize packet");
        av_packet_free(&packet);
        return;
    }
    uint64_t pts = Vzm::ConvertPtsToAvPts(unit.GetPts()) + m_PtsOffset;
    // A drop of more than half the range is taken as a wrap. After 8589934000, a stamp of 500
    // becomes 8589935092, and the offset keeps later units on the same line. A small step back,
    // such as 9000 to 6000, is left alone.
    if (pts + PTS_HALF_WRAP < m_LastPts)
    {
        m_PtsOffset += PTS_WRAP;
        pts += PTS_WRAP;
        m_Log.debug("Loop PTS %lu", static_cast<unsigned long>(pts));
    }
    m_LastPts = pts;

    if (unit.GetSize() != 0)
        std::memcpy(packet->data, unit.GetData(), unit.GetSize());
    packet->stream_index = 0;
    packet->pts = int64_t(pts);
    // Decoding and presentation times are equal, which presumes access units arriving in display
    // order.
    packet->dts = int64_t(pts);
    if (av_write_frame(m_Context, packet) < 0)
        m_Log.error("Error muxing packet");
    // av_write_frame does not take the packet over, so it is released here whether or not muxing
    // worked.
    av_packet_free(&packet);
}

int MpegIpOutput::CloseOutput()
{
    m_Opened = false;
    if (!m_Context)
        return 0;
    // Has to come before the trailer, whose closing flush sends what is buffered.
    PadToDatagram(m_Context->pb);
    av_write_trailer(m_Context);
    FreeContext(!(m_Context->oformat->flags & AVFMT_NOFILE));
    return 0;
}
