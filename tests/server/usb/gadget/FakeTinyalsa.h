#pragma once

// Sound cards for the audio relay's tests: each card has a mixer with named controls and one PCM
// device whose capture side plays out the chunks a test queues and whose playback side keeps what
// was written. Change events of a control go to every mixer of its card that subscribed. Waits
// run on real time (the relay's threads wait at most 100 ms and 1000 ms).

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "TinyalsaApi.h"

namespace GadgetTest
{
class FakeTinyalsa : public TinyalsaApi
{
public:
    struct Control
    {
        std::string name;
        int percent = 0;
        int value = 0;
    };
    struct Card
    {
        std::string mixerName;
        std::list<Control> controls;
        bool pcmOpens = true;
        unsigned int bufferFrames = 4096;  // what the hardware grants
        std::deque<std::vector<unsigned char>> capture;
        std::vector<unsigned char> played;
    };
    // What the relays asked of the cards, in order: "open C,D flags", "prepare C", "close pcm C",
    // "close mixer C", "subscribe C".
    struct Opened
    {
        unsigned int card;
        unsigned int device;
        unsigned int flags;
        pcm_config config;
    };

    // A card with the mixer name and the controls (name, percent, value).
    void AddCard(unsigned int number, const std::string& mixerName, const std::vector<Control>& controls = {})
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Card& card = m_Cards[number];
        card.mixerName = mixerName;
        card.controls.assign(controls.begin(), controls.end());
    }
    void SetPcmOpens(unsigned int number, bool opens)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Cards[number].pcmOpens = opens;
    }
    void Capture(unsigned int number, const std::vector<unsigned char>& bytes)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Cards[number].capture.push_back(bytes);
        m_Changed.notify_all();
    }
    // Sets a control as the computer would and raises its change event.
    void Change(unsigned int number, const std::string& name, int percent, int value)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (Control* control = Find(number, name))
        {
            control->percent = percent;
            control->value = value;
        }
        m_Events[number].push_back(name);
        m_Changed.notify_all();
    }
    // Waits (10 s at most) until the condition on the cards holds.
    template <typename Condition>
    bool WaitFor(Condition condition)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(10), [&] { return condition(m_Cards); });
    }
    Control GetControl(unsigned int number, const std::string& name)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const Control* control = Find(number, name);
        return control != nullptr ? *control : Control{};
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }
    std::vector<Opened> OpenedStreams()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Opened;
    }

    pcm* PcmOpen(unsigned int card, unsigned int device, unsigned int flags, const pcm_config* config) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.push_back("open " + std::to_string(card) + "," + std::to_string(device) +
                          ((flags & PCM_IN) != 0 ? " in" : " out"));
        auto* stream = new Stream{card, device, flags, *config, m_Cards.count(card) != 0 && m_Cards[card].pcmOpens};
        m_Opened.push_back({card, device, flags, *config});
        return reinterpret_cast<pcm*>(stream);
    }
    int PcmClose(pcm* stream) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.push_back("close pcm " + std::to_string(S(stream)->card));
        delete S(stream);
        return 0;
    }
    int PcmIsReady(const pcm* stream) override { return S(stream)->ready ? 1 : 0; }
    int PcmPrepare(pcm* stream) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.push_back("prepare " + std::to_string(S(stream)->card));
        return 0;
    }
    int PcmWait(pcm* stream, int timeout) override
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        Card& card = m_Cards[S(stream)->card];
        return m_Changed.wait_for(lock, std::chrono::milliseconds(timeout), [&] { return !card.capture.empty(); }) ? 1
                                                                                                                   : 0;
    }
    int PcmReadi(pcm* stream, void* data, unsigned int frames) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Card& card = m_Cards[S(stream)->card];
        if (card.capture.empty())
            return -EAGAIN;
        std::vector<unsigned char> chunk = std::move(card.capture.front());
        card.capture.pop_front();
        const unsigned int frame = FrameBytes(S(stream));
        const unsigned int moved = std::min<unsigned int>(frames, static_cast<unsigned int>(chunk.size() / frame));
        std::memcpy(data, chunk.data(), size_t(moved) * frame);
        return static_cast<int>(moved);
    }
    int PcmWritei(pcm* stream, const void* data, unsigned int frames) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Card& card = m_Cards[S(stream)->card];
        const auto* bytes = static_cast<const unsigned char*>(data);
        card.played.insert(card.played.end(), bytes, bytes + size_t(frames) * FrameBytes(S(stream)));
        m_Changed.notify_all();
        return static_cast<int>(frames);
    }
    unsigned int PcmFramesToBytes(const pcm* stream, unsigned int frames) override
    {
        return frames * FrameBytes(S(stream));
    }
    unsigned int PcmGetBufferSize(const pcm* stream) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Cards[S(stream)->card].bufferFrames;
    }

    mixer* MixerOpen(unsigned int card) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Cards.count(card) == 0)
            return nullptr;
        return reinterpret_cast<mixer*>(new Mixer{card, false});
    }
    void MixerClose(mixer* opened) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.push_back("close mixer " + std::to_string(M(opened)->card));
        delete M(opened);
    }
    const char* MixerGetName(const mixer* opened) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Cards[M(opened)->card].mixerName.c_str();
    }
    unsigned int MixerGetNumCtls(const mixer* opened) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return static_cast<unsigned int>(m_Cards[M(opened)->card].controls.size());
    }
    mixer_ctl* MixerGetCtl(mixer* opened, unsigned int id) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto& controls = m_Cards[M(opened)->card].controls;
        if (id >= controls.size())
            return nullptr;
        return reinterpret_cast<mixer_ctl*>(&*std::next(controls.begin(), id));
    }
    mixer_ctl* MixerGetCtlByName(mixer* opened, const char* name) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return reinterpret_cast<mixer_ctl*>(Find(M(opened)->card, name));
    }
    const char* MixerCtlGetName(const mixer_ctl* ctl) override
    {
        return ctl != nullptr ? C(ctl)->name.c_str() : nullptr;
    }
    int MixerCtlGetPercent(const mixer_ctl* ctl, unsigned int) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return C(ctl)->percent;
    }
    int MixerCtlSetPercent(mixer_ctl* ctl, unsigned int, int percent) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        C(ctl)->percent = percent;
        m_Changed.notify_all();
        return 0;
    }
    int MixerCtlGetValue(const mixer_ctl* ctl, unsigned int) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return C(ctl)->value;
    }
    int MixerCtlSetValue(mixer_ctl* ctl, unsigned int, int value) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        C(ctl)->value = value;
        m_Changed.notify_all();
        return 0;
    }
    int MixerSubscribeEvents(mixer* opened, int subscribe) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        M(opened)->subscribed = subscribe != 0;
        m_Calls.push_back("subscribe " + std::to_string(M(opened)->card));
        return 0;
    }
    int MixerWaitEvent(mixer* opened, int timeout) override
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        Mixer* waiting = M(opened);
        return m_Changed.wait_for(lock, std::chrono::milliseconds(timeout),
                                  [&] { return waiting->subscribed && !m_Events[waiting->card].empty(); })
                   ? 1
                   : 0;
    }
    int MixerReadEvent(mixer* opened, mixer_ctl_event* event) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto& events = m_Events[M(opened)->card];
        if (!M(opened)->subscribed || events.empty())
            return 0;
        std::memset(event, 0, sizeof *event);
        std::strncpy(reinterpret_cast<char*>(event->data.element.id.name), events.front().c_str(),
                     sizeof event->data.element.id.name - 1);
        events.pop_front();
        return 1;
    }

private:
    struct Stream
    {
        unsigned int card;
        unsigned int device;
        unsigned int flags;
        pcm_config config;
        bool ready;
    };
    struct Mixer
    {
        unsigned int card;
        bool subscribed;
    };
    static Stream* S(const pcm* stream) { return reinterpret_cast<Stream*>(const_cast<pcm*>(stream)); }
    static Mixer* M(const mixer* opened) { return reinterpret_cast<Mixer*>(const_cast<mixer*>(opened)); }
    static Control* C(const mixer_ctl* ctl) { return reinterpret_cast<Control*>(const_cast<mixer_ctl*>(ctl)); }
    static unsigned int FrameBytes(const Stream* stream)
    {
        return stream->config.channels * (pcm_format_to_bits(stream->config.format) / 8);
    }
    Control* Find(unsigned int number, const std::string& name)
    {
        for (Control& control : m_Cards[number].controls)
            if (control.name == name)
                return &control;
        return nullptr;
    }

    std::mutex m_Mutex;  // guards everything below
    std::condition_variable m_Changed;
    std::map<unsigned int, Card> m_Cards;
    std::map<unsigned int, std::deque<std::string>> m_Events;
    std::vector<std::string> m_Calls;
    std::vector<Opened> m_Opened;
};
}  // namespace GadgetTest
