#include "AudioEncodeChain.h"

#include <log4cpp/Category.hh>

#include <algorithm>
#include <cstring>
#include <vector>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace Vzm
{
unsigned AudioEncodeChain::AdtsSampleRateIndex(uint32_t rate)
{
    static const uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    for (unsigned i = 0; i < sizeof kRates / sizeof kRates[0]; ++i)
    {
        if (kRates[i] == rate)
        {
            return i;
        }
    }
    return 3;
}

namespace
{
int AvProfile(uint32_t profile)
{
    switch (profile)
    {
    case 0:
        return FF_PROFILE_AAC_MAIN;
    case 3:
        return FF_PROFILE_AAC_LTP;
    default:
        return FF_PROFILE_AAC_LOW;
    }
}
}  // namespace

// The open encoder of one stream with its sample FIFO and, for sounds of another rate or channel
// count, its converter.
struct AudioEncodeChain::Codec_t
{
    AVCodecContext* context = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwrContext* converter = nullptr;
    uint32_t converterRate = 0;
    unsigned converterChannels = 0;
    int64_t delay = 0;  // the encoder's priming, samples

    ~Codec_t()
    {
        swr_free(&converter);
        av_packet_free(&packet);
        av_frame_free(&frame);
        if (fifo != nullptr)
        {
            av_audio_fifo_free(fifo);
        }
        avcodec_free_context(&context);
    }
};

AudioEncodeChain::AudioEncodeChain() : m_Log(log4cpp::Category::getInstance("vzm.audioencode"))
{
    // The encoder's own statistics at the end of each stream are no news for the unit's log.
    if (av_log_get_level() > AV_LOG_WARNING)
    {
        av_log_set_level(AV_LOG_WARNING);
    }
}

AudioEncodeChain::~AudioEncodeChain() = default;

void AudioEncodeChain::WriteAdtsHeader(uint8_t header[7], uint32_t profile, uint32_t sampleRate, uint32_t channels,
                                       size_t payloadSize)
{
    const uint32_t length = static_cast<uint32_t>((payloadSize + 7) & 0x1FFF);
    header[0] = 0xFF;
    header[1] = 0xF1;  // MPEG-4, layer 0, no CRC
    header[2] = static_cast<uint8_t>(((profile & 3) << 6) | (AdtsSampleRateIndex(sampleRate) << 2) | ((channels >> 2) & 1));
    header[3] = static_cast<uint8_t>(((channels & 3) << 6) | (length >> 11));
    header[4] = static_cast<uint8_t>((length >> 3) & 0xFF);
    header[5] = static_cast<uint8_t>(((length & 7) << 5) | 0x1F);
    header[6] = 0xFC;
}

void AudioEncodeChain::Configure(const Config_t& config)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Close();
    m_Config = config;
    m_UnsupportedLogged = false;
    m_OpenFailed = false;
}

bool AudioEncodeChain::Open()
{
    if (m_Config.codec != AudioCodecInfo_t::CODEC_AAC_ADTS && m_Config.codec != AudioCodecInfo_t::CODEC_AAC_RAW)
    {
        if (!m_UnsupportedLogged)
        {
            m_Log.warn("%s(): codec %u is not supported, nothing is encoded", "Open", unsigned(m_Config.codec));
            m_UnsupportedLogged = true;
        }
        return false;
    }
    if (m_OpenFailed)
    {
        return false;
    }
    auto codec = std::make_unique<Codec_t>();
    const AVCodec* encoder = avcodec_find_encoder_by_name("aac");
    codec->context = encoder != nullptr ? avcodec_alloc_context3(encoder) : nullptr;
    if (codec->context == nullptr || m_Config.channels == 0 || m_Config.sampleRate == 0)
    {
        m_Log.error("%s(): no aac encoder for %u Hz, %u channels", "Open", m_Config.sampleRate, m_Config.channels);
        m_OpenFailed = true;
        return false;
    }
    AVCodecContext* context = codec->context;
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->sample_rate = static_cast<int>(m_Config.sampleRate);
    av_channel_layout_default(&context->ch_layout, static_cast<int>(m_Config.channels));
    context->bit_rate = static_cast<int64_t>(m_Config.bitrate);
    context->profile = AvProfile(m_Config.profile);
    context->time_base = AVRational{1, context->sample_rate};
    if (m_Config.profile == 2)
    {
        m_Log.warn("%s(): profile 2 is not supported, encoding AAC LC", "Open");
    }
    const int opened = avcodec_open2(context, encoder, nullptr);
    if (opened < 0)
    {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(opened, text, sizeof text);
        m_Log.error("%s(): the aac encoder refuses %u Hz, %u channels, %llu bit/s: %s", "Open", m_Config.sampleRate,
                    m_Config.channels, static_cast<unsigned long long>(m_Config.bitrate), text);
        m_OpenFailed = true;
        return false;
    }
    codec->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, static_cast<int>(m_Config.channels), context->frame_size);
    codec->frame = av_frame_alloc();
    codec->packet = av_packet_alloc();
    if (codec->fifo == nullptr || codec->frame == nullptr || codec->packet == nullptr)
    {
        m_Log.error("%s(): out of memory", "Open");
        return false;
    }
    codec->delay = context->initial_padding;
    m_Codec = std::move(codec);
    m_Inputs.clear();
    m_SamplesIn = 0;
    m_SamplesSent = 0;
    m_BitrateCounter.Reset();
    return true;
}

void AudioEncodeChain::Close()
{
    m_Codec.reset();
    m_Inputs.clear();
}

void AudioEncodeChain::PutSound(const Sound& sound)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!sound.IsValid() || (!m_Codec && !Open()))
    {
        return;
    }
    Codec_t& codec = *m_Codec;
    const int samples = static_cast<int>(sound.GetSampleCount());
    int64_t produced = 0;
    if (sound.GetSampleFrequency() == m_Config.sampleRate && sound.GetChannelCount() == m_Config.channels)
    {
        std::vector<void*> planes(sound.GetChannelCount());
        for (unsigned long c = 0; c < sound.GetChannelCount(); ++c)
        {
            planes[c] = sound.GetFloatChannel(c);
        }
        produced = std::max(0, av_audio_fifo_write(codec.fifo, planes.data(), samples));
    }
    else
    {
        const unsigned inChannels = static_cast<unsigned>(sound.GetChannelCount());
        if (codec.converter == nullptr || codec.converterRate != sound.GetSampleFrequency() ||
            codec.converterChannels != inChannels)
        {
            swr_free(&codec.converter);
            AVChannelLayout inLayout;
            av_channel_layout_default(&inLayout, static_cast<int>(inChannels));
            if (swr_alloc_set_opts2(&codec.converter, &codec.context->ch_layout, AV_SAMPLE_FMT_FLTP,
                                    codec.context->sample_rate, &inLayout, AV_SAMPLE_FMT_FLTP,
                                    static_cast<int>(sound.GetSampleFrequency()), 0, nullptr) < 0 ||
                swr_init(codec.converter) < 0)
            {
                swr_free(&codec.converter);
                m_Log.error("%s(): no conversion from %u Hz, %u channels", "PutSound", sound.GetSampleFrequency(),
                            inChannels);
                return;
            }
            codec.converterRate = sound.GetSampleFrequency();
            codec.converterChannels = inChannels;
        }
        std::vector<const uint8_t*> in(inChannels);
        for (unsigned c = 0; c < inChannels; ++c)
        {
            in[c] = reinterpret_cast<const uint8_t*>(sound.GetFloatChannel(c));
        }
        const int room = swr_get_out_samples(codec.converter, samples);
        uint8_t** out = nullptr;
        if (room > 0 && av_samples_alloc_array_and_samples(&out, nullptr, static_cast<int>(m_Config.channels), room,
                                                           AV_SAMPLE_FMT_FLTP, 0) >= 0)
        {
            const int converted = swr_convert(codec.converter, out, room, in.data(), samples);
            if (converted > 0)
            {
                produced = std::max(0, av_audio_fifo_write(codec.fifo, reinterpret_cast<void**>(out), converted));
            }
            av_freep(&out[0]);
            av_freep(&out);
        }
    }
    if (produced > 0)
    {
        m_Inputs.push_back(InputBlock_t{m_SamplesIn, produced, sound.GetPts()});
        m_SamplesIn += produced;
    }
    // The blocks that units still to come may fall into: a frame and the priming behind what
    // the encoder has taken, with a margin.
    const int64_t keepFrom = m_SamplesSent - 2 * (codec.context->frame_size + codec.delay);
    while (m_Inputs.size() > 2 && (m_Inputs[1].start <= keepFrom || m_Inputs.size() > 4096))
    {
        m_Inputs.pop_front();
    }
    EncodeFrames(false);
}

void AudioEncodeChain::Drain()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Codec)
    {
        return;
    }
    EncodeFrames(true);
    Close();
}

void AudioEncodeChain::EncodeFrames(bool flush)
{
    Codec_t& codec = *m_Codec;
    AVCodecContext* context = codec.context;
    for (;;)
    {
        const int held = av_audio_fifo_size(codec.fifo);
        if (held <= 0 || (held < context->frame_size && !flush))
        {
            break;
        }
        const int count = std::min(held, context->frame_size);
        AVFrame* frame = codec.frame;
        frame->nb_samples = count;
        frame->format = context->sample_fmt;
        frame->sample_rate = context->sample_rate;
        if (av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0)
        {
            av_frame_unref(frame);
            m_Log.error("%s(): out of memory", "EncodeFrames");
            return;
        }
        av_audio_fifo_read(codec.fifo, reinterpret_cast<void**>(frame->data), count);
        frame->pts = m_SamplesSent;
        m_SamplesSent += count;
        const int sent = avcodec_send_frame(context, frame);
        av_frame_unref(frame);
        if (sent < 0)
        {
            m_Log.error("%s(): the encoder refused a frame (%d)", "EncodeFrames", sent);
            return;
        }
        ReceivePackets();
    }
    if (flush)
    {
        avcodec_send_frame(context, nullptr);
        ReceivePackets();
    }
}

void AudioEncodeChain::ReceivePackets()
{
    Codec_t& codec = *m_Codec;
    AVPacket* packet = codec.packet;
    while (avcodec_receive_packet(codec.context, packet) == 0)
    {
        const bool adts = m_Config.codec == AudioCodecInfo_t::CODEC_AAC_ADTS;
        const size_t size = static_cast<size_t>(packet->size) + (adts ? 7 : 0);
        QW::CSlice<uint8_t> bytes(size);
        if (adts)
        {
            WriteAdtsHeader(bytes.Data(), static_cast<uint32_t>(codec.context->profile), m_Config.sampleRate,
                            m_Config.channels, static_cast<size_t>(packet->size));
        }
        std::memcpy(bytes.Data() + (adts ? 7 : 0), packet->data, static_cast<size_t>(packet->size));
        const Pcr pts = packet->pts == AV_NOPTS_VALUE ? Pcr() : PtsAt(packet->pts);
        const int64_t duration = packet->duration > 0 ? packet->duration : codec.context->frame_size;
        av_packet_unref(packet);

        AudioCodecInfo_t info;
        info.codec = m_Config.codec;
        info.sampleRate = m_Config.sampleRate;
        info.channels = m_Config.channels;
        info.bitsPerSample = AudioCodecInfo_t::BITS_FLOAT;
        m_Units(AudioAccessUnit(AccessUnit(bytes, pts, pts), info));

        unsigned long bitrate = 0;
        if (m_BitrateCounter.Add(size, static_cast<uint64_t>(duration), m_Config.sampleRate, bitrate))
        {
            m_Bitrate(bitrate);
        }
    }
}

Pcr AudioEncodeChain::PtsAt(int64_t sample) const
{
    if (m_Inputs.empty())
    {
        return Pcr();
    }
    size_t i = 0;
    while (i + 1 < m_Inputs.size() && m_Inputs[i + 1].start <= sample)
    {
        ++i;
    }
    const InputBlock_t& block = m_Inputs[i];
    if (!block.pts.IsValid())
    {
        return Pcr();
    }
    // 90 kHz ticks per sample on the blocks' own time line: to the next block, else from the
    // previous one, else the nominal rate.
    int64_t ticks = 90000;
    int64_t samples = m_Config.sampleRate;
    if (i + 1 < m_Inputs.size() && m_Inputs[i + 1].pts.IsValid() && m_Inputs[i + 1].pts.GetValue() >= block.pts.GetValue())
    {
        ticks = static_cast<int64_t>(m_Inputs[i + 1].pts.GetValue() - block.pts.GetValue());
        samples = block.length;
    }
    else if (i > 0 && m_Inputs[i - 1].pts.IsValid() && block.pts.GetValue() >= m_Inputs[i - 1].pts.GetValue())
    {
        ticks = static_cast<int64_t>(block.pts.GetValue() - m_Inputs[i - 1].pts.GetValue());
        samples = m_Inputs[i - 1].length;
    }
    const int64_t offset = (sample - block.start) * ticks / samples;
    const int64_t pts = static_cast<int64_t>(block.pts.GetValue()) + offset;
    return pts < 0 ? Pcr() : Pcr(static_cast<uint64_t>(pts));
}
}  // namespace Vzm
