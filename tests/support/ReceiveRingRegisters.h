#pragma once

// The registers of the FPGA's compressed-audio receive ring for a test: a recording store in
// which a pulse of the read strobe releases one block, moving the read index on round the ring.

#include "AudioFragmentInput.h"
#include "RecordingMemAdapter.h"

class ReceiveRingRegisters : public RecordingMemAdapter
{
public:
    using RecordingMemAdapter::Write;
    void Write(uint32_t offset, uint32_t value) override
    {
        RecordingMemAdapter::Write(offset, value);
        if (offset == AudioFragmentInput::REG_READ_STROBE && value == 1)
        {
            SetWord(AudioFragmentInput::REG_READ_INDEX,
                    (Word(AudioFragmentInput::REG_READ_INDEX) + 1) % AudioFragmentInput::RBUF_BLK_NUM);
        }
    }
};
