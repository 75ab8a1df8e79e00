#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "IApiBackend.h"

namespace ZEL
{
// The changes every event stream of one API server follows: one subscription to the backend for all
// of them, an id per change ("<run>-<number>", the run told apart by a random part chosen at
// start), and the last changes kept, so that a client that reconnects with the id of the last
// event it read (Last-Event-ID) is given what it missed before anything new.
class CApiEventFeed
{
public:
    // Gets the wire text of one event (or of the opening of a stream), in order; replayed tells
    // the texts a stream is given from the kept changes when it opens. Called under the feed's
    // lock: it must only hand the text on.
    using Sink_t = std::function<void(const std::string& text, bool replayed)>;

    CApiEventFeed(IApiBackend& backend, size_t replayLimit);
    ~CApiEventFeed();
    CApiEventFeed(const CApiEventFeed&) = delete;
    CApiEventFeed& operator=(const CApiEventFeed&) = delete;

    // Subscribes to the backend. False when it refuses.
    bool Start();
    // Withdraws the subscription and every stream; afterwards no sink is called again.
    void Stop();

    // Opens a stream of the changes that pass filter. lastEventId: the Last-Event-ID a reconnecting
    // client sent, or null. The sink gets the opening first: the comment ": subscribed" with the
    // current id, or, for a reconnect, the changes after lastEventId that pass the filter; when
    // they are no longer all kept (or the id is not one of this run), an event "reset" with the
    // current id comes first, so the client knows to read its variables again. 0 once stopped.
    uint64_t Open(const IApiBackend::CEventFilter& filter, const std::string* lastEventId, Sink_t sink);
    // After it returns, the stream's sink is not called again.
    void Close(uint64_t stream);

private:
    struct CKept
    {
        uint64_t seq;
        IApiBackend::CChange change;
        std::shared_ptr<const std::string> text;  // made when first needed
    };
    struct CStream
    {
        IApiBackend::CEventFilter filter;
        Sink_t sink;
    };

    void OnChange(const IApiBackend::CChange& change);
    std::string Id(uint64_t seq) const;
    // The kept changes after lastEventId, or false when some of them are no longer kept.
    bool ReplayFrom(const std::string& lastEventId, std::deque<CKept>::iterator& from);
    const std::string& TextLocked(CKept& kept);

    IApiBackend& m_Backend;
    const size_t m_ReplayLimit;
    const std::string m_Run;
    std::mutex m_Mutex;  // guards everything below; held while sinks are called, so order is kept
    uint64_t m_Subscription = 0;
    bool m_Stopped = false;
    uint64_t m_LastSeq = 0;
    std::deque<CKept> m_Kept;
    std::map<uint64_t, CStream> m_Streams;
    uint64_t m_NextStream = 1;
};
}  // namespace ZEL
