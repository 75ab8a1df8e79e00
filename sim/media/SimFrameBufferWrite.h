#pragma once

#include "SimFrameBufferBlock.h"

#include <cstdint>
#include <memory>

#include "TestPicture.h"

class CSimMemory;

// The FPGA's frame-buffer write IP and the unit's block around it, as the capture of the H.264/HEVC
// encoder drives them, played on the register window of a simulated board. The server programs
// the format and the planes and starts the IP; while the block is enabled and the IP runs, a frame
// of the HDMI source ends every frame period of the board clock:
//
// - at the end of a frame the planes it went to are the ready frame, "read done" rises, the end
//   time is stamped, and the planes the server handed on since (or the safe pair when none) become
//   the IP's current planes, which the next frame goes to; its begin time and 90 kHz stamp are set;
// - the line count climbs through the frame with the time, the FPGA's time words follow the clock.
//
// The block's address update and read-done clear are strobes (CSimFrameBufferBlock).
//
// A stop request clears "read done" with the rest of the IP's state, so a new start never sees a
// frame of the run before.
//
// The pixels: each frame's whole test picture (CTestPicture: bars, the frame counter and the
// frame's begin time) is in the planes it goes to before the frame begins, in the format, size and
// stride the IP is programmed with: planes handed on are drawn as soon as the model sees the
// address update, the safe pair at the frame's end. So a picture the server takes is complete
// whenever it takes it, and the drawing never delays a frame's end. Planes outside the board
// memory given (the safe pair above 4 GiB, say), or a format the IP cannot write, are left alone.
//
// Step is called at least once a millisecond with the board clock; it touches nothing but the
// window, so a test runs it on plain memory with a clock of its own.
class CSimFrameBufferWrite : public CSimFrameBufferBlock
{
public:
    // Offsets in the register window (physical 0x80000000).
    static constexpr uint32_t kIpBase = 0x98000;
    static constexpr uint32_t kBlockBase = 0x98100;
    static constexpr uint32_t kTime90kOffset = 0x90AA0;

    // `window` is the register window's first word and `memory` the board memory the planes lie
    // in (null: no pixels are drawn); both outlive the model. The source's frames last `frameNs`
    // of the board clock.
    CSimFrameBufferWrite(volatile uint32_t* window, uint64_t frameNs, const CSimMemory* memory = nullptr);
    ~CSimFrameBufferWrite();

    // Arms the strobe registers; called once before the first Step.
    void Reset();
    // Plays the registers up to `nowNs`, the board clock in nanoseconds (time of day).
    void Step(uint64_t nowNs);

    bool Capturing() const { return m_Capturing; }
    // "Read done" is up: the server has not cleared it, or the model has not seen the clear yet.
    bool ReadDone() const;
    uint64_t Frames() const { return m_Frames; }
    // Frames whose picture was drawn.
    uint64_t Drawn() const { return m_Drawn; }

private:
    void TakeStrobes();
    void BeginFrame(uint64_t nowNs);
    void EndFrame(uint64_t nowNs);
    uint64_t Address(uint32_t lowOffset) const;
    void DrawPicture(uint64_t luma, uint64_t chroma, uint64_t frame, uint64_t beginNs);
    void DrawNext();

    uint64_t m_FrameNs;
    bool m_Capturing = false;
    bool m_UpdatePending = false;
    bool m_NextDrawn = false;  // the planes handed on hold their picture
    uint64_t m_FrameBeganNs = 0;
    uint64_t m_Frames = 0;
    const CSimMemory* m_Memory;
    std::unique_ptr<CTestPicture> m_Picture;  // of the layout last drawn
    uint64_t m_Drawn = 0;
};
