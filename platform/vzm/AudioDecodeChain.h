#pragma once

#include "AudioBitrateCounter.h"
#include "AudioCodecInfo_t.h"
#include "Fragment.h"
#include "Pcr.h"
#include "Sound.h"

#include "CDelegate.h"

#include <memory>
#include <mutex>

namespace log4cpp
{
class Category;
}

namespace Vzm
{
// Decodes AAC on libavcodec's "aac" decoder, one ADTS frame per fragment (codec 2); any other
// codec decodes nothing and says so once. Each decoded frame becomes one sound of planar 32-bit
// float samples, two channels (a mono stream in both, channels past the second left out), at the
// stream's rate, carrying the PTS of the fragment it was decoded from.
//
// The info subscribers hear the stream's codec, rate, channel count and sample format (float)
// whenever they change; the bitrate subscribers hear the bitrate of the fragments once per second
// of audio decoded. A fragment the decoder refuses is dropped (logged once until one decodes) and
// decoding goes on with the next.
//
// PutFragment, Drain and SetCodec may come from different threads; they are serialised, and the
// subscribers are called from within the call that produced the sound (so a subscriber must not
// call back into the chain's PutFragment, Drain or SetCodec). Subscribing and unsubscribing are
// safe at any time.
class AudioDecodeChain
{
public:
    using SoundFunctor_t = QW::CFunctor<void(const Sound&)>;
    using InfoFunctor_t = QW::CFunctor<void(const AudioCodecInfo_t&)>;
    using BitrateFunctor_t = QW::CFunctor<void(unsigned long)>;

    AudioDecodeChain();
    ~AudioDecodeChain();
    AudioDecodeChain(const AudioDecodeChain&) = delete;
    AudioDecodeChain& operator=(const AudioDecodeChain&) = delete;

    // Drops what the decoder holds and takes the codec; the decoder opens on the next fragment.
    void SetCodec(AudioCodecInfo_t::Codec_e codec);
    void PutFragment(const Fragment& fragment);
    // Decodes what is still held and hands it out (with the last fragment's PTS) before it
    // returns; the next fragment starts a new stream.
    void Drain();

    void SubscribeSound(const SoundFunctor_t& functor) { m_Sound.Subscribe(functor); }
    void UnsubscribeSound(const SoundFunctor_t& functor) { m_Sound.Unsubscribe(functor); }
    void SubscribeInfo(const InfoFunctor_t& functor) { m_Info.Subscribe(functor); }
    void UnsubscribeInfo(const InfoFunctor_t& functor) { m_Info.Unsubscribe(functor); }
    void SubscribeAudioBitrate(const BitrateFunctor_t& functor) { m_Bitrate.Subscribe(functor); }
    void UnsubscribeAudioBitrate(const BitrateFunctor_t& functor) { m_Bitrate.Unsubscribe(functor); }

private:
    struct Decoder_t;

    bool Open();  // m_Mutex held
    // Hands out every frame the decoder has ready; `bytes` are the fragment's, counted once.
    void ReceiveFrames(Pcr pts, size_t bytes);  // m_Mutex held

    log4cpp::Category& m_Log;
    QW::CDelegate<void(const Sound&)> m_Sound;
    QW::CDelegate<void(const AudioCodecInfo_t&)> m_Info;
    QW::CDelegate<void(unsigned long)> m_Bitrate;

    std::mutex m_Mutex;  // guards everything below
    AudioCodecInfo_t::Codec_e m_Codec = AudioCodecInfo_t::CODEC_AAC_ADTS;
    std::unique_ptr<Decoder_t> m_Decoder;  // open while a stream runs
    Pcr m_LastPts;                         // of the fragment put last
    AudioCodecInfo_t m_LastInfo;           // told to the info subscribers last
    bool m_InfoTold = false;
    AudioBitrateCounter m_BitrateCounter;
    bool m_UnsupportedLogged = false;
    bool m_OpenFailed = false;   // logged once until the codec is set again
    bool m_ErrorLogged = false;  // a refused fragment, logged once until one decodes
};
}  // namespace Vzm
