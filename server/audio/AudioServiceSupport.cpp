#include "AudioServiceSupport.h"

#include "CParam.h"
#include "CServerDataEngine.h"
#include "ProductConstants.h"
#include "Str.h"

AudioServiceSupport::AudioServiceSupport(ZEL::CServerDataEngine& engine, QW::CSchedule& schedule,
                                         const ZEL::COid& inst)
    : m_Engine(engine), m_Inst(inst), m_Work(schedule)
{
}

uint32_t AudioServiceSupport::ReadVar(const std::string& label, const ZEL::COid& inst) const
{
    return m_Engine.GetVar(DB_AUTH_USER, label, inst).Val().ToUInt32(0);
}

void AudioServiceSupport::Publish(std::initializer_list<std::pair<const char*, uint64_t>> values)
{
    for (const auto& [label, value] : values)
    {
        m_Engine.UpdateVar(label, m_Inst, QW::Str::ToStr(value));
    }
}

void AudioServiceSupport::Repost(QW::CSchedule::CEvent& event, std::function<void()> work, uint32_t delayMs)
{
    std::lock_guard<std::mutex> lock(m_EventMutex);
    event.Cancel();
    event = m_Work.Post(std::move(work), delayMs);
}

void AudioServiceSupport::Cancel(QW::CSchedule::CEvent& event)
{
    std::lock_guard<std::mutex> lock(m_EventMutex);
    event.Cancel();
}
