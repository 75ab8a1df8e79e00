/*
 * Turns each core call into an entry in a map keyed by the core's base and passes state changes on
 * to the installed writer. An ipx_ function goes through Record, which takes the lock, finds or
 * creates the record, logs the call's name and runs the caller's lambda; the lambda stores the
 * data and calls Mark where the state changes. Records and writer share one mutex, held for the
 * whole update, so GetCoreRecord never sees half a call.
 */
#include "Ticoxs.h"

#include <map>
#include <mutex>
#include <utility>

namespace
{
// Guards the records and the writer; calls may come from any thread.
std::mutex s_Mutex;
std::map<uint32_t, Ticoxs::CoreRecord_t> s_Records;
Ticoxs::RegisterWriter_t s_Writer;

// Records the call on the core and hands it the record to update, under the lock.
template <class Update>
void Record(uint32_t base, const char* call, Update&& update)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    Ticoxs::CoreRecord_t& record = s_Records[base];
    record.calls.push_back(call);
    update(record);
}

// Runs under the lock taken by Record, and so does the writer: a writer that calls back into this
// library would deadlock, as std::mutex is not recursive.
void Mark(Ticoxs::CoreRecord_t& record, uint32_t base, Ticoxs::CoreState_e state)
{
    record.state = state;
    if (s_Writer)
    {
        s_Writer(base + Ticoxs::CORE_STATE_OFFSET, state);
    }
}
// Keeps a core's configuration record; a missing record configures nothing.
template <class Config>
void SendConfig(uint32_t base, const char* call, const Config* cfg,
                std::optional<Config> Ticoxs::CoreRecord_t::*field)
{
    Record(base, call,
           [&](Ticoxs::CoreRecord_t& record)
           {
               if (cfg != nullptr)
               {
                   record.*field = *cfg;
                   Mark(record, base, Ticoxs::CORE_STATE_CONFIGURED);
               }
           });
}
}  // namespace

void ipx_enc_send_cfg(uint32_t base, const ipx_enc_cfg_t* cfg)
{
    // __func__ is taken here rather than in SendConfig, so the log holds the public name.
    SendConfig(base, __func__, cfg, &Ticoxs::CoreRecord_t::encoderConfig);
}

void ipx_enc_load_pre_header(uint32_t base, const uint32_t* words, uint32_t lengthBytes, uint32_t mode,
                             uint32_t slot)
{
    Record(base, __func__,
           [&](Ticoxs::CoreRecord_t& record)
           {
               // Whole words only: 10 bytes give 2 words, while headerLength keeps the 10. Null
               // words give an empty header.
               const uint32_t count = words == nullptr ? 0 : lengthBytes / 4;
               record.header.assign(words, words + count);
               record.headerLength = lengthBytes;
               record.headerMode = mode;
               record.headerSlot = slot;
           });
}

void ipx_enc_start(uint32_t base)
{
    Record(base, __func__,
           [&](Ticoxs::CoreRecord_t& record) { Mark(record, base, Ticoxs::CORE_STATE_RUNNING); });
}

void ipx_dec_stop(uint32_t base)
{
    Record(base, __func__,
           [&](Ticoxs::CoreRecord_t& record) { Mark(record, base, Ticoxs::CORE_STATE_STOPPED); });
}

void ipx_dec_send_cfg(uint32_t base, const ipx_dec_cfg_t* cfg)
{
    SendConfig(base, __func__, cfg, &Ticoxs::CoreRecord_t::decoderConfig);
}

void ipx_dec_start(uint32_t base)
{
    Record(base, __func__,
           [&](Ticoxs::CoreRecord_t& record) { Mark(record, base, Ticoxs::CORE_STATE_RUNNING); });
}

namespace Ticoxs
{
CoreRecord_t GetCoreRecord(uint32_t base)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    const auto found = s_Records.find(base);
    // Returns a copy, usable after the lock is gone; find, unlike operator[], adds no record for
    // an unknown core.
    return found != s_Records.end() ? found->second : CoreRecord_t{};
}

void ClearCoreRecords()
{
    // The writer stays installed, and no state mark is written.
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_Records.clear();
}

void SetRegisterWriter(RegisterWriter_t writer)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_Writer = std::move(writer);
}
}  // namespace Ticoxs
