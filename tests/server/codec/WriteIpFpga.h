#pragma once

// A test FPGA that plays the frame-buffer write IP behind FrmBufWrapper(false): it writes frames
// one after the other into the address it took at the end of the previous frame (the one the
// wrapper was last given, else the safe area), counts lines and raises read done at each frame's
// end. Time is the capture thread's own polling: every read of the line count moves the frame on
// by `lineStep` lines and every read of read done by `doneStep`, so what the stage sees does not
// depend on the machine's speed. After `frameLimit` frames the input stops (no further frame).

#include "RecordingMemAdapter.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

class CWriteIpFpga : public RecordingMemAdapter
{
public:
    // Window offsets of the IP (FrmBuf) and of the wrapper block around it.
    static constexpr uint32_t IP = 0x98000;
    static constexpr uint32_t WRAPPER = 0x98100;
    static constexpr uint32_t IP_CONTROL = IP + 0x00;
    static constexpr uint32_t IP_HEIGHT = IP + 0x18;
    static constexpr uint32_t IP_LUMA = IP + 0x30;
    static constexpr uint32_t NEXT_LUMA = WRAPPER + 0x20;
    static constexpr uint32_t ADDRESS_UPDATE = WRAPPER + 0x50;
    static constexpr uint32_t SAFE_LUMA = WRAPPER + 0x30;
    static constexpr uint32_t READY = WRAPPER + 0x40;
    static constexpr uint32_t FRAME_BEGIN_NSEC = WRAPPER + 0x88;
    static constexpr uint32_t FRAME_90K = WRAPPER + 0x98;
    static constexpr uint32_t LINES = WRAPPER + 0xA0;
    static constexpr uint32_t READ_DONE = WRAPPER + 0xB0;
    static constexpr uint32_t CLEAR_READ_DONE = WRAPPER + 0xB4;

    uint32_t lineStep = 1;
    uint32_t doneStep = 1u << 20;  // a read of read done ends the frame
    uint32_t frameLimit = UINT32_MAX;

    using RecordingMemAdapter::Read;
    using RecordingMemAdapter::Write;

    uint32_t Read(uint32_t offset) override
    {
        std::lock_guard lock(m_Mutex);
        switch (offset)
        {
            case IP_CONTROL:
                // Stops and idles at once.
                return RecordingMemAdapter::Read(offset) | 0x44;
            case LINES:
                Advance(lineStep);
                RecordingMemAdapter::Read(offset);
                return m_Lines;
            case READ_DONE:
                Advance(doneStep);
                RecordingMemAdapter::Read(offset);
                return m_Done ? 1 : 0;
            default:
                return RecordingMemAdapter::Read(offset);
        }
    }

    void Write(uint32_t offset, uint32_t value) override
    {
        std::lock_guard lock(m_Mutex);
        RecordingMemAdapter::Write(offset, value);
        if (offset == ADDRESS_UPDATE && value == 1)
        {
            m_Pending = true;
        }
        else if (offset == CLEAR_READ_DONE && value == 1)
        {
            m_Done = false;
        }
        else if (offset == IP_CONTROL)
        {
            const bool start = (value & 1) != 0;
            if (start && !m_Running)
                BeginFrame(Word(IP_LUMA));  // the first frame goes where the IP was pointed
            m_Running = start;
        }
    }

    uint32_t Lines() const
    {
        std::lock_guard lock(m_Mutex);
        return m_Lines;
    }
    uint32_t FramesDone() const
    {
        std::lock_guard lock(m_Mutex);
        return m_FramesDone;
    }

private:
    void BeginFrame(uint32_t address)
    {
        SetWord(IP_LUMA, address);
        m_Lines = 0;
        ++m_Frame;
        SetWord(FRAME_BEGIN_NSEC, m_Frame * 1000);
        SetWord(FRAME_90K, m_Frame * 1500);
    }

    void Advance(uint32_t lines)
    {
        if (!m_Running || m_FramesDone >= frameLimit)
            return;
        const uint32_t height = Word(IP_HEIGHT);
        m_Lines = std::min(height, m_Lines + lines);
        if (m_Lines < height)
            return;
        m_Done = true;
        SetWord(READY, Word(IP_LUMA));
        if (++m_FramesDone >= frameLimit)
            return;
        const uint32_t next = m_Pending ? Word(NEXT_LUMA) : Word(SAFE_LUMA);
        m_Pending = false;
        BeginFrame(next);
    }

    mutable std::mutex m_Mutex;
    bool m_Running = false;
    bool m_Pending = false;
    bool m_Done = false;
    uint32_t m_Lines = 0;
    uint32_t m_Frame = 0;
    uint32_t m_FramesDone = 0;
};
