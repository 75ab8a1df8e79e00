#include "AudioDecodeChain.h"

#include <log4cpp/Category.hh>

#include <algorithm>
#include <cstring>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace Vzm
{
// The open decoder of one stream.
struct AudioDecodeChain::Decoder_t
{
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;

    ~Decoder_t()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
};

namespace
{
std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}
}  // namespace

AudioDecodeChain::AudioDecodeChain() : m_Log(log4cpp::Category::getInstance("vzm.audiodecode"))
{
    // The decoder's notes below warnings are no news for the unit's log.
    if (av_log_get_level() > AV_LOG_WARNING)
    {
        av_log_set_level(AV_LOG_WARNING);
    }
}

AudioDecodeChain::~AudioDecodeChain() = default;

void AudioDecodeChain::SetCodec(AudioCodecInfo_t::Codec_e codec)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Decoder.reset();
    m_Codec = codec;
    m_InfoTold = false;
    m_BitrateCounter.Reset();
    m_UnsupportedLogged = false;
    m_OpenFailed = false;
    m_ErrorLogged = false;
}

bool AudioDecodeChain::Open()
{
    if (m_Codec != AudioCodecInfo_t::CODEC_AAC_ADTS)
    {
        if (!m_UnsupportedLogged)
        {
            m_Log.warn("%s(): codec %u is not supported, nothing is decoded", "Open", unsigned(m_Codec));
            m_UnsupportedLogged = true;
        }
        return false;
    }
    if (m_OpenFailed)
    {
        return false;
    }
    auto decoder = std::make_unique<Decoder_t>();
    const AVCodec* codec = avcodec_find_decoder_by_name("aac");
    decoder->context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    const int opened = decoder->context != nullptr ? avcodec_open2(decoder->context, codec, nullptr)
                                                   : AVERROR_DECODER_NOT_FOUND;
    decoder->packet = av_packet_alloc();
    decoder->frame = av_frame_alloc();
    if (opened < 0 || decoder->packet == nullptr || decoder->frame == nullptr)
    {
        m_Log.error("%s(): no aac decoder: %s", "Open",
                    AvError(opened < 0 ? opened : AVERROR(ENOMEM)).c_str());
        m_OpenFailed = true;
        return false;
    }
    m_Decoder = std::move(decoder);
    m_BitrateCounter.Reset();
    return true;
}

void AudioDecodeChain::PutFragment(const Fragment& fragment)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (fragment.IsEmpty() || (!m_Decoder && !Open()))
    {
        return;
    }
    AVPacket* packet = m_Decoder->packet;
    av_packet_unref(packet);
    // The decoder reads a little past the end of a packet: a padded copy of the frame.
    if (fragment.GetSize() > size_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) ||
        av_new_packet(packet, int(fragment.GetSize())) < 0)
    {
        m_Log.error("%s(): out of memory", "PutFragment");
        return;
    }
    std::memcpy(packet->data, fragment.GetData(), fragment.GetSize());
    const int sent = avcodec_send_packet(m_Decoder->context, packet);
    av_packet_unref(packet);
    if (sent < 0 && sent != AVERROR(EAGAIN))
    {
        if (!m_ErrorLogged)
        {
            m_Log.error("%s(): the aac decoder refused a frame of %zu bytes: %s", "PutFragment",
                        fragment.GetSize(), AvError(sent).c_str());
            m_ErrorLogged = true;
        }
        return;
    }
    m_LastPts = fragment.GetPts();
    ReceiveFrames(fragment.GetPts(), fragment.GetSize());
}

void AudioDecodeChain::Drain()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Decoder)
    {
        return;
    }
    if (avcodec_send_packet(m_Decoder->context, nullptr) == 0)
    {
        ReceiveFrames(m_LastPts, 0);
    }
    m_Decoder.reset();
}

void AudioDecodeChain::ReceiveFrames(Pcr pts, size_t bytes)
{
    AVFrame* frame = m_Decoder->frame;
    for (;;)
    {
        const int received = avcodec_receive_frame(m_Decoder->context, frame);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
        {
            return;
        }
        if (received < 0)
        {
            if (!m_ErrorLogged)
            {
                m_Log.error("%s(): the aac decoder failed: %s", "ReceiveFrames", AvError(received).c_str());
                m_ErrorLogged = true;
            }
            return;
        }
        const int channels = frame->ch_layout.nb_channels;
        const uint32_t rate = frame->sample_rate > 0 ? uint32_t(frame->sample_rate) : 0;
        const unsigned long samples =
            frame->nb_samples > 0 ? static_cast<unsigned long>(frame->nb_samples) : 0;
        if (frame->format != AV_SAMPLE_FMT_FLTP || channels <= 0 || rate == 0 || samples == 0)
        {
            av_frame_unref(frame);
            continue;
        }
        m_ErrorLogged = false;

        AudioCodecInfo_t info;
        info.codec = AudioCodecInfo_t::CODEC_AAC_ADTS;
        info.sampleRate = rate;
        info.channels = uint32_t(channels);
        info.bitsPerSample = AudioCodecInfo_t::BITS_FLOAT;
        if (!m_InfoTold || info != m_LastInfo)
        {
            m_LastInfo = info;
            m_InfoTold = true;
            m_Info(info);
        }

        Sound sound(samples, {SoundInfo_t::CHANNEL_LAYOUT_STEREO, rate}, pts);
        for (unsigned long c = 0; c < sound.GetChannelCount(); ++c)
        {
            const int from = std::min<int>(int(c), channels - 1);
            std::memcpy(sound.GetFloatChannel(c), frame->extended_data[from], samples * sizeof(float));
        }
        av_frame_unref(frame);

        unsigned long bitrate = 0;
        const bool figure = m_BitrateCounter.Add(bytes, samples, rate, bitrate);
        bytes = 0;  // a fragment's bytes count once, with its first frame
        m_Sound(sound);
        if (figure)
        {
            m_Bitrate(bitrate);
        }
    }
}
}  // namespace Vzm
