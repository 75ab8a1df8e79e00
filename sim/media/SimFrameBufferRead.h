#pragma once

#include "SimFrameBufferBlock.h"
#include "SimFramePixels.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

// The FPGA's frame-buffer read IP and the unit's block around it, as the H.264/HEVC decoder's
// output stage drives them, played on the register window of a simulated board, with the HDMI
// output it feeds shown as a picture file.
//
// The server programs the IP's format, size, stride and planes and starts it; for every picture
// it hands on the next planes and pulses the block's address update, a strobe
// (CSimFrameBufferBlock): two pulses between two steps are one.
//
// While the block is enabled and the IP runs, each pulse makes the planes handed on the IP's
// current ones, the previous luma plane the ready frame, and stamps the frame's begin and end;
// when the read output is on as well, the picture counts as shown. The latest picture shown is
// kept as `latest.png` in the display folder and the count of pictures shown in `frames-shown`
// beside it (the number and a line end), each written to a temporary file and renamed over the
// old one, at most every kSnapshotNs of the board clock, on a thread of the model's own, so a
// step stays short. The picture is read from the memory file at the planes' physical addresses.
//
// Step is called at least once a millisecond with the board clock; but for the files it touches
// nothing but the window, so a test runs it on plain memory with a clock of its own.
class CSimFrameBufferRead : public CSimFrameBufferBlock
{
public:
    // Offsets in the register window (physical 0x80000000).
    static constexpr uint32_t kIpBase = 0x97000;
    static constexpr uint32_t kBlockBase = 0x97100;
    static constexpr uint64_t kSnapshotNs = 250000000;
    static constexpr const char* kPictureFile = "latest.png";
    static constexpr const char* kCountFile = "frames-shown";

    // `window` is the register window's first word and `memFd` the memory file the planes are
    // read from; both outlive the model. The files go into `folder`.
    CSimFrameBufferRead(volatile uint32_t* window, int memFd, std::string folder);
    // Writes what was shown since the last files, then stops the thread.
    ~CSimFrameBufferRead();
    CSimFrameBufferRead(const CSimFrameBufferRead&) = delete;
    CSimFrameBufferRead& operator=(const CSimFrameBufferRead&) = delete;

    // Arms the strobe, makes the folder and starts it afresh: no picture, a count of 0. Called
    // once before the first Step.
    void Reset();
    // Plays the registers up to `nowNs`, the board clock in nanoseconds (time of day).
    void Step(uint64_t nowNs);

    // The block is enabled and the IP runs.
    bool Running() const { return m_Running; }
    uint64_t Shown() const { return m_Shown; }
    // Waits until the files hold everything handed to the thread so far.
    void WaitWritten();
    // What went wrong in writing the files since the last call ("" for nothing); a failure that
    // repeats is told once.
    std::string TakeProblem();

private:
    struct Snapshot_t
    {
        SimFrameLayout_t layout;
        bool picture = false;
        uint64_t shown = 0;
    };

    void TakeFrame(uint64_t nowNs);
    SimFrameLayout_t Layout() const;
    void Post(const Snapshot_t& snapshot);
    void PostIfDue(uint64_t nowNs);
    void Write();
    void Write(const Snapshot_t& snapshot);
    void Report(const std::string& problem);

    const int m_MemFd;
    const std::string m_Folder;
    bool m_Running = false;
    bool m_UpdatePending = false;
    uint64_t m_Shown = 0;
    SimFrameLayout_t m_Latest;
    uint64_t m_ShownPosted = 0;
    uint64_t m_PostedNs = 0;
    bool m_EverPosted = false;

    // The writer's side.
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::optional<Snapshot_t> m_Pending;
    bool m_Writing = false;
    bool m_Stopping = false;
    std::string m_Problem;      // not taken yet
    std::string m_LastProblem;  // of the last write, so a repeat is not told again
    std::thread m_Writer;
};
