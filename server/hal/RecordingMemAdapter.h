#pragma once

#include "IMemAdapter.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

// An in-memory register store for tests of hardware-access classes. It holds one word per offset
// (0 until written), records every access in order, and can script what the next reads of an
// offset return, so a test can check mailbox sequences, strobes and words exactly. Thread safe.
class RecordingMemAdapter : public IMemAdapter
{
public:
    struct Access_t
    {
        bool write;  // false: a read
        uint32_t offset;
        uint32_t value;  // written, or returned by the read
        bool operator==(const Access_t&) const = default;
    };
    struct Write_t
    {
        uint32_t offset;
        uint32_t value;
        bool operator==(const Write_t&) const = default;
    };

    RecordingMemAdapter() = default;

    using IMemAdapter::Read;
    using IMemAdapter::Write;
    // A scripted value when one is queued for the offset, else the word held.
    uint32_t Read(uint32_t offset) override;
    // Stores the word and records the write.
    void Write(uint32_t offset, uint32_t value) override;
    bool IsValid() const override;

    // The next reads of `offset` return these values in order (after any still queued); once they
    // are used up, reads return the word held again. Scripted reads do not change the word held.
    void ScriptReads(uint32_t offset, const std::vector<uint32_t>& values);
    // Sets the word held without recording a write (a register the hardware changed).
    void SetWord(uint32_t offset, uint32_t value);
    // The word held (not recorded as a read).
    uint32_t Word(uint32_t offset) const;
    void SetValid(bool valid);

    std::vector<Write_t> Writes() const;
    // The values written to one offset, oldest first.
    std::vector<uint32_t> WritesTo(uint32_t offset) const;
    std::vector<Access_t> Accesses() const;
    // Forgets the record (words held and scripts stay).
    void ClearRecord();

private:
    mutable std::mutex m_Mutex;  // guards everything below
    std::map<uint32_t, uint32_t> m_Words;
    std::map<uint32_t, std::deque<uint32_t>> m_Scripts;
    std::vector<Access_t> m_Accesses;
    bool m_Valid = true;
};
