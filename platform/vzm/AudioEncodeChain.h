#pragma once

#include "AudioAccessUnit.h"
#include "AudioBitrateCounter.h"
#include "AudioCodecInfo_t.h"
#include "Pcr.h"
#include "Sound.h"

#include "CDelegate.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace log4cpp
{
class Category;
}

namespace Vzm
{
// Encodes sound into AAC on libavcodec's "aac" encoder: codec 4 hands out raw access units, codec
// 2 ADTS frames (header without CRC); any other codec encodes nothing and says so once. A sound
// whose rate or channel count is not the configured one is converted first (libswresample), so
// its pitch is kept.
//
// Time stamps: a unit's PTS is the PTS of the input sound in which its first sample arrived,
// minus the encoder's delay, both measured on the input sounds' own time line (interpolated
// between their time stamps): with steady blocks of one frame each, unit n carries the PTS of
// block n - 1, and the first unit, made of the encoder's priming alone, lies before the first
// block and has no time stamp.
//
// The bitrate produced is reported once per second of audio encoded.
//
// PutSound, Drain and Configure may come from different threads; they are serialised, and the
// subscribers are called on the thread of the call that produced the units (from within it, so a
// subscriber must not call back into the chain's PutSound, Drain or Configure). Subscribing and
// unsubscribing are safe at any time (a delivery in progress finishes with its subscribers).
class AudioEncodeChain
{
public:
    struct Config_t
    {
        AudioCodecInfo_t::Codec_e codec = AudioCodecInfo_t::CODEC_AAC_ADTS;
        uint32_t profile = 1;  // 0 Main, 1 LC, 3 LTP (2, SSR, is encoded as LC)
        uint32_t channels = 2;
        uint32_t sampleRate = 48000;  // Hz
        uint64_t bitrate = 128000;    // bit/s
    };

    using AccessUnitFunctor_t = QW::CFunctor<void(const AudioAccessUnit&)>;
    using BitrateFunctor_t = QW::CFunctor<void(unsigned long)>;

    AudioEncodeChain();
    ~AudioEncodeChain();
    AudioEncodeChain(const AudioEncodeChain&) = delete;
    AudioEncodeChain& operator=(const AudioEncodeChain&) = delete;

    // Drops what the encoder holds and takes the new settings; the encoder opens on the next sound.
    void Configure(const Config_t& config);
    void PutSound(const Sound& sound);
    // Encodes what is still held (the last partial frame included) and hands it out before it
    // returns; the next sound starts a new stream.
    void Drain();

    void Subscribe(const AccessUnitFunctor_t& functor) { m_Units.Subscribe(functor); }
    void Unsubscribe(const AccessUnitFunctor_t& functor) { m_Units.Unsubscribe(functor); }
    void SubscribeBitrate(const BitrateFunctor_t& functor) { m_Bitrate.Subscribe(functor); }
    void UnsubscribeBitrate(const BitrateFunctor_t& functor) { m_Bitrate.Unsubscribe(functor); }

    // The ADTS sampling_frequency_index of a rate in Hz; 3 (48 kHz) for any rate the table lacks.
    static unsigned AdtsSampleRateIndex(uint32_t rate);
    // The 7-byte ADTS header (no CRC) of an AAC frame of `payloadSize` bytes: the profile field
    // (0 Main, 1 LC, 3 LTP), the rate's index, the channel configuration, the frame length.
    static void WriteAdtsHeader(uint8_t header[7], uint32_t profile, uint32_t sampleRate, uint32_t channels,
                                size_t payloadSize);

private:
    struct Codec_t;
    // A sound's place on the encoder's sample line.
    struct InputBlock_t
    {
        int64_t start;     // first sample, at the encoder's rate
        int64_t length;    // samples, at the encoder's rate
        Pcr pts;
    };

    bool Open();   // m_Mutex held
    void Close();  // m_Mutex held
    // Takes full frames from the FIFO (all of it, padded frame last, when flushing) into the encoder.
    void EncodeFrames(bool flush);  // m_Mutex held
    void ReceivePackets();          // m_Mutex held
    Pcr PtsAt(int64_t sample) const;  // m_Mutex held

    log4cpp::Category& m_Log;
    QW::CDelegate<void(const AudioAccessUnit&)> m_Units;
    QW::CDelegate<void(unsigned long)> m_Bitrate;

    std::mutex m_Mutex;  // guards everything below
    Config_t m_Config;
    std::unique_ptr<Codec_t> m_Codec;  // open while a stream runs
    std::deque<InputBlock_t> m_Inputs;
    int64_t m_SamplesIn = 0;    // samples put into the FIFO, at the encoder's rate
    int64_t m_SamplesSent = 0;  // samples handed to the encoder
    AudioBitrateCounter m_BitrateCounter;
    bool m_UnsupportedLogged = false;
    bool m_OpenFailed = false;  // logged once until a configuration changes
};
}  // namespace Vzm
