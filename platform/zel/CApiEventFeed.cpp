#include "CApiEventFeed.h"

#include <cstdio>
#include <random>
#include <utility>

#include <nlohmann/json.hpp>

#include "CApiJson.h"


namespace ZEL
{
namespace
{
std::string RunId()
{
    std::random_device random;
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(random()));
    return text;
}
}  // namespace

CApiEventFeed::CApiEventFeed(IApiBackend& backend, size_t replayLimit)
    : m_Backend(backend), m_ReplayLimit(replayLimit), m_Run(RunId())
{
}

CApiEventFeed::~CApiEventFeed()
{
    Stop();
}

bool CApiEventFeed::Start()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Subscription != 0 || m_Stopped)
        {
            return m_Subscription != 0;
        }
    }
    // Every change, whoever follows what: a reconnecting stream may ask for any of them. Not under
    // the lock: a backend may hold its own while it delivers, and a delivery takes ours.
    const uint64_t subscription = m_Backend.Subscribe(
        IApiBackend::CEventFilter(), [this](const IApiBackend::CChange& change) { OnChange(change); });
    bool kept = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Stopped && m_Subscription == 0)
        {
            m_Subscription = subscription;
            kept = true;
        }
    }
    // Stopped, or started by another caller, meanwhile.
    if (!kept && subscription != 0)
    {
        m_Backend.Unsubscribe(subscription);
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Subscription != 0;
}

void CApiEventFeed::Stop()
{
    uint64_t subscription;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stopped = true;
        m_Streams.clear();
        subscription = std::exchange(m_Subscription, 0);
    }
    // Not under the lock: the backend waits for a delivery in progress, which takes it.
    if (subscription != 0)
    {
        m_Backend.Unsubscribe(subscription);
    }
}

std::string CApiEventFeed::Id(uint64_t seq) const
{
    return m_Run + "-" + std::to_string(seq);
}

const std::string& CApiEventFeed::TextLocked(CKept& kept)
{
    if (!kept.text)
    {
        // The data as CApiJson::Text writes the object of the four, its members in name order.
        std::string text = "id: " + Id(kept.seq) + "\nevent: change\ndata: {\"inst\":";
        CApiJson::AppendString(text, kept.change.inst);
        text += ",\"label\":";
        CApiJson::AppendString(text, kept.change.label);
        text += ",\"old\":";
        CApiJson::AppendString(text, kept.change.oldValue);
        text += ",\"value\":";
        CApiJson::AppendString(text, kept.change.newValue);
        text += "}\n\n";
        kept.text = std::make_shared<const std::string>(std::move(text));
    }
    return *kept.text;
}

void CApiEventFeed::OnChange(const IApiBackend::CChange& change)
{
    if (m_Backend.IsSecret(change.label))
    {
        return;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Stopped)
    {
        return;
    }
    m_Kept.push_back(CKept{++m_LastSeq, change, nullptr});
    if (m_Kept.size() > m_ReplayLimit)
    {
        m_Kept.pop_front();
    }
    for (auto& [id, stream] : m_Streams)
    {
        if (stream.filter.Passes(change.label, change.inst))
        {
            stream.sink(TextLocked(m_Kept.back()), false);
        }
    }
}

bool CApiEventFeed::ReplayFrom(const std::string& lastEventId, std::deque<CKept>::iterator& from)
{
    const std::string prefix = m_Run + "-";
    const std::string number = lastEventId.substr(std::min(prefix.size(), lastEventId.size()));
    if (lastEventId.compare(0, prefix.size(), prefix) != 0 || number.empty() || number.size() > 19 ||
        number.find_first_not_of("0123456789") != std::string::npos)
    {
        return false;
    }
    const uint64_t seq = std::stoull(number);
    const uint64_t oldest = m_Kept.empty() ? m_LastSeq + 1 : m_Kept.front().seq;
    if (seq > m_LastSeq || seq + 1 < oldest)
    {
        return false;
    }
    from = m_Kept.begin() + static_cast<std::ptrdiff_t>(seq + 1 - oldest);
    return true;
}

uint64_t CApiEventFeed::Open(const IApiBackend::CEventFilter& filter, const std::string* lastEventId, Sink_t sink)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Stopped || m_Subscription == 0)
    {
        return 0;
    }
    auto from = m_Kept.end();
    if (lastEventId == nullptr)
    {
        // The id makes a later reconnect resume from here, though no change has come yet.
        sink("id: " + Id(m_LastSeq) + "\n: subscribed\n\n", false);
    }
    else if (ReplayFrom(*lastEventId, from))
    {
        sink(": subscribed\n\n", false);
    }
    else
    {
        const nlohmann::json data{{"lastEventId", *lastEventId}};
        sink("id: " + Id(m_LastSeq) + "\nevent: reset\ndata: " + CApiJson::Text(data) + "\n\n: subscribed\n\n", false);
    }
    for (; from != m_Kept.end(); ++from)
    {
        if (filter.Passes(from->change.label, from->change.inst))
        {
            sink(TextLocked(*from), true);
        }
    }
    const uint64_t id = m_NextStream++;
    m_Streams.emplace(id, CStream{filter, std::move(sink)});
    return id;
}

void CApiEventFeed::Close(uint64_t stream)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Streams.erase(stream);
}
}  // namespace ZEL
