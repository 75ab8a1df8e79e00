#include "RecordingMemAdapter.h"

uint32_t RecordingMemAdapter::Read(uint32_t offset)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    uint32_t value = 0;
    auto script = m_Scripts.find(offset);
    if (script != m_Scripts.end() && !script->second.empty())
    {
        value = script->second.front();
        script->second.pop_front();
    }
    else
    {
        auto word = m_Words.find(offset);
        value = word != m_Words.end() ? word->second : 0;
    }
    m_Accesses.push_back({false, offset, value});
    return value;
}

void RecordingMemAdapter::Write(uint32_t offset, uint32_t value)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Words[offset] = value;
    m_Accesses.push_back({true, offset, value});
}

bool RecordingMemAdapter::IsValid() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Valid;
}

void RecordingMemAdapter::ScriptReads(uint32_t offset, const std::vector<uint32_t>& values)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto& script = m_Scripts[offset];
    script.insert(script.end(), values.begin(), values.end());
}

void RecordingMemAdapter::SetWord(uint32_t offset, uint32_t value)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Words[offset] = value;
}

uint32_t RecordingMemAdapter::Word(uint32_t offset) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto word = m_Words.find(offset);
    return word != m_Words.end() ? word->second : 0;
}

void RecordingMemAdapter::SetValid(bool valid)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Valid = valid;
}

std::vector<RecordingMemAdapter::Write_t> RecordingMemAdapter::Writes() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<Write_t> writes;
    for (const Access_t& access : m_Accesses)
    {
        if (access.write)
        {
            writes.push_back({access.offset, access.value});
        }
    }
    return writes;
}

std::vector<uint32_t> RecordingMemAdapter::WritesTo(uint32_t offset) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<uint32_t> values;
    for (const Access_t& access : m_Accesses)
    {
        if (access.write && access.offset == offset)
        {
            values.push_back(access.value);
        }
    }
    return values;
}

std::vector<RecordingMemAdapter::Access_t> RecordingMemAdapter::Accesses() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Accesses;
}

void RecordingMemAdapter::ClearRecord()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Accesses.clear();
}
