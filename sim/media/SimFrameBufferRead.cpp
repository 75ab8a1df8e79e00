/*
 * Plays the read IP on the register window and shows its output as files. Step runs on the
 * caller's thread: it follows the control registers, takes handed-on planes and posts a snapshot
 * of the layout, while a writer thread reads the pixels and replaces the files. The two sides meet
 * only in the fields guarded by m_Mutex; the counters and run flags belong to the stepping side.
 * One condition variable carries both new work to the thread and finished work to WaitWritten, so
 * it is notified with notify_all.
 */
#include "SimFrameBufferRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "PngImage.h"

namespace
{
// The IP's registers.
constexpr uint32_t IP_WIDTH = 0x10;
constexpr uint32_t IP_HEIGHT = 0x18;
constexpr uint32_t IP_STRIDE = 0x20;
constexpr uint32_t IP_FORMAT = 0x28;

// The block's registers.
constexpr uint32_t BLOCK_OUTPUT_ENABLE = 0x54;

// Puts `bytes` at `path` in one step: a temporary file beside it (made new, so a link planted
// there leads nowhere) renamed over it. Empty when done, else what failed.
std::string Replace(const std::string& path, const std::string& bytes)
{
    std::string temporary = path + ".XXXXXX";
    // mkstemp fills in the X's in place, so `temporary` holds the real name that the rename and
    // the unlink need.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return "cannot make a temporary file for " + path + ": " + std::strerror(errno);
    size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += size_t(put);
    }
    // mkstemp creates the file with owner-only access; the mode is widened before the rename, so
    // the final name never shows an unreadable file to other users.
    bool ok = done == bytes.size() && ::fchmod(fd, 0644) == 0;
    int error = errno;
    // A failed close counts only when all before it went well, so the first failure's errno is the
    // one reported.
    if (::close(fd) != 0 && ok)
    {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0)
    {
        ok = false;
        error = errno;
    }
    if (ok)
        return "";
    ::unlink(temporary.c_str());
    return "cannot write " + path + ": " + std::strerror(error);
}
}  // namespace

// m_Writer is declared last in the class, so the mutex, the condition variable and the flags exist
// before the thread starts using them.
CSimFrameBufferRead::CSimFrameBufferRead(volatile uint32_t* window, int memFd, std::string folder)
    : CSimFrameBufferBlock(window, kIpBase, kBlockBase),
      m_MemFd(memFd),
      m_Folder(std::move(folder)),
      m_Writer([this] { Write(); })
{
}

CSimFrameBufferRead::~CSimFrameBufferRead()
{
    // Pictures held back by the snapshot interval go out here: with 10 shown and 7 posted, the
    // files still end at 10. It must come before m_Stopping is set, as the thread leaves once it
    // finds nothing pending.
    if (m_Shown != m_ShownPosted)
        Post({m_Latest, true, m_Shown});
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stopping = true;
    }
    m_Changed.notify_all();
    m_Writer.join();
}

void CSimFrameBufferRead::Reset()
{
    ArmStrobe(kBlockAddressUpdate);
    m_Running = false;
    m_UpdatePending = false;
    std::error_code ec;
    std::filesystem::create_directories(m_Folder, ec);
    if (ec)
        Report("cannot make " + m_Folder + ": " + ec.message());
    // A picture of an earlier run is not one this run showed.
    std::filesystem::remove(m_Folder + "/" + kPictureFile, ec);
    // A snapshot without a picture makes the thread write the count file only.
    Post({{}, false, m_Shown});
    m_ShownPosted = m_Shown;
}

SimFrameLayout_t CSimFrameBufferRead::Layout() const
{
    SimFrameLayout_t layout;
    layout.format = Ip(IP_FORMAT);
    layout.width = Ip(IP_WIDTH);
    layout.height = Ip(IP_HEIGHT);
    layout.stride = Ip(IP_STRIDE);
    layout.luma = IpLuma();
    layout.chroma = IpChroma();
    return layout;
}

void CSimFrameBufferRead::TakeFrame(uint64_t nowNs)
{
    m_UpdatePending = false;
    TakePlanes(kBlockNextLuma, kBlockNextChroma);
    StampTime(kBlockFrameEnd, nowNs);
    StampTime(kBlockFrameBegin, nowNs);
    if (Block(BLOCK_OUTPUT_ENABLE) == 0)
        return;
    ++m_Shown;
    // Read after TakePlanes, so the layout names the planes just made current and not the ones
    // before.
    m_Latest = Layout();
}

void CSimFrameBufferRead::Step(uint64_t nowNs)
{
    StampTime(kBlockTime, nowNs);
    // The strobe is taken in every step, running or not; the flag then keeps the request until a
    // start uses it or a stop drops it.
    if (TakeStrobe(kBlockAddressUpdate))
        m_UpdatePending = true;
    const IpState_e state = FollowControl();
    m_Running = state == IpState_e::Running;
    // A hand-on not taken yet goes with the run a stop ends.
    if (state == IpState_e::StopRequested)
        m_UpdatePending = false;
    // Planes handed on while the block was off are taken as it starts.
    if (m_Running && m_UpdatePending)
        TakeFrame(nowNs);
    PostIfDue(nowNs);
}

void CSimFrameBufferRead::PostIfDue(uint64_t nowNs)
{
    // The first picture goes out at once, later ones at least 250 ms apart. With pictures at 0,
    // 100 and 200 ms, the first step at or after 250 ms posts the third with a count of 3, even if
    // no new frame comes.
    if (m_Shown == m_ShownPosted || (m_EverPosted && nowNs - m_PostedNs < kSnapshotNs))
        return;
    Post({m_Latest, true, m_Shown});
    m_ShownPosted = m_Shown;
    m_PostedNs = nowNs;
    m_EverPosted = true;
}

void CSimFrameBufferRead::Post(const Snapshot_t& snapshot)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The thread is behind: the newer picture replaces the one it has not begun.
        m_Pending = snapshot;
    }
    m_Changed.notify_all();
}

void CSimFrameBufferRead::WaitWritten()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // Both conditions are needed: the thread empties m_Pending before it writes, so m_Writing
    // covers the time until the files are in place.
    m_Changed.wait(lock, [this] { return !m_Pending && !m_Writing; });
}

std::string CSimFrameBufferRead::TakeProblem()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // m_LastProblem stays, so taking a problem does not make its next repeat count as new.
    return std::exchange(m_Problem, std::string());
}

void CSimFrameBufferRead::Report(const std::string& problem)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A success arrives as an empty string and resets m_LastProblem, so the same failure after a
    // good write is told again. It does not erase a problem nobody has taken yet.
    if (problem != m_LastProblem && !problem.empty())
        m_Problem = problem;
    m_LastProblem = problem;
}

void CSimFrameBufferRead::Write()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;)
    {
        m_Changed.wait(lock, [this] { return m_Pending || m_Stopping; });
        // Pending work is looked at before the stop flag, so a snapshot posted just before the
        // stop is still written.
        if (!m_Pending)
            return;
        const Snapshot_t snapshot = *m_Pending;
        m_Pending.reset();
        m_Writing = true;
        // The lock is released for the slow file work so that Post does not wait for it;
        // Write(snapshot) also ends in Report, which locks the same mutex and would deadlock.
        lock.unlock();
        Write(snapshot);
        lock.lock();
        m_Writing = false;
        m_Changed.notify_all();
    }
}

void CSimFrameBufferRead::Write(const Snapshot_t& snapshot)
{
    std::string problem;
    if (snapshot.picture)
    {
        std::vector<uint8_t> rgb;
        std::string png;
        if (!SimFramePixels::ReadRgb(m_MemFd, snapshot.layout, rgb, problem) ||
            !PngImage::EncodeRgb(snapshot.layout.width, snapshot.layout.height, rgb, png, problem))
            problem = "picture not shown: " + problem;
        else
            problem = Replace(m_Folder + "/" + kPictureFile, png);
    }
    // The count is written even when the picture could not be.
    const std::string counted = Replace(m_Folder + "/" + kCountFile, std::to_string(snapshot.shown) + "\n");
    // One problem is reported per snapshot, the picture's before the count's.
    Report(problem.empty() ? counted : problem);
}
