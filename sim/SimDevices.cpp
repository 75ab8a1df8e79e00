#include "SimDevices.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "BoardContents.h"
#include "CSimBoard.h"
#include "Path.h"
#include "SimFrameBufferRead.h"
#include "SimFrameBufferWrite.h"
#include "SimOutputSettings.h"
#include "SimMemory.h"
#include "SimRegister.h"
#include "SimStreamSender.h"
#include "SimStreamReceiver.h"

namespace fs = std::filesystem;

namespace
{
// The media blocks are played at least this often.
constexpr int MEDIA_STEP_MS = 1;
// After a frame ends the capture stage clears "read done" and may look at it again within
// microseconds, long before the next step: the clear is watched closely this long after each frame.
constexpr uint64_t READ_DONE_WATCH_NS = 2000000;
// After a batch of receive blocks goes out, its first release is watched without a pause for up
// to 100 ms (the reader polls an empty ring every 300 us, a loaded machine holds it back longer;
// a real-time thread spinning on for long would be throttled), then looked at every 10 us for a
// second, then at each step.
constexpr uint64_t RELEASE_SPIN_NS = 100000000;
constexpr uint64_t RELEASE_LOOK_NS = 1000000000;
constexpr uint64_t RELEASE_LOOK_PERIOD_NS = 10000;
// The processor the server's codec threads are pinned to.
constexpr int SERVER_CODEC_CPU = 3;
// The HDMI source of a simulated board sends 1920x1080p60.
constexpr uint64_t SOURCE_FRAME_NS = 1000000000ull / 60;
// The encoder's transmit ring (physical 0x8_7D00_0000, 16 MiB).
constexpr uint64_t TRANSMIT_RING_BASE = 0x87D000000ull;
constexpr size_t TRANSMIT_RING_SIZE = 0x1000000;
// The output's settings are looked at this often.
constexpr uint64_t OUTPUT_SETTINGS_NS = 250000000;

std::string AddressText(uint32_t host, uint16_t port)
{
    return std::to_string(host >> 24) + "." + std::to_string(host >> 16 & 0xFF) + "." +
           std::to_string(host >> 8 & 0xFF) + "." + std::to_string(host & 0xFF) + ":" + std::to_string(port);
}
// The board memory the media blocks write: everything below the register window.
constexpr uint64_t LOW_MEMORY_SIZE = SimRegister::WINDOW_BASE;

// The board clock: the FPGA's time of day.
uint64_t BoardClockNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

// The stop signals reach the loop through this pipe.
int s_StopPipe[2] = {-1, -1};

void OnStopSignal(int)
{
    const int saved = errno;
    const char byte = 's';
    [[maybe_unused]] const ssize_t ignored = ::write(s_StopPipe[1], &byte, 1);
    errno = saved;
}

bool InstallStopSignals()
{
    if (s_StopPipe[0] < 0 && ::pipe2(s_StopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action{};
    action.sa_handler = OnStopSignal;
    ::sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
    {
        if (::sigaction(signal, &action, nullptr) != 0)
            return false;
    }
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...)
{
    // One line whole, whichever thread says it.
    ::flockfile(stdout);
    std::fputs("korvalen-sim: ", stdout);
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    ::funlockfile(stdout);
}
}  // namespace

CSimDevices::CSimDevices(const std::string& folder) : m_Folder(folder) {}

CSimDevices::~CSimDevices() { RemoveDevices(); }

bool CSimDevices::Fail(const std::string& what)
{
    m_Error = what;
    RemoveDevices();
    return false;
}

bool CSimDevices::FailErrno(const std::string& what, const std::string& path)
{
    return Fail(what + " " + path + ": " + std::strerror(errno));
}

bool CSimDevices::Start()
{
    std::error_code ec;
    const fs::path folder = fs::absolute(m_Folder, ec).lexically_normal();
    if (m_Folder.empty() || ec)
        return Fail("no board root folder given");
    m_Root = folder.string();
    while (m_Root.size() > 1 && m_Root.back() == '/')
        m_Root.pop_back();
    // Only a root this program made: the devices are put where a server of that board looks.
    if (!CSimBoard::IsMadeRoot(m_Root))
        return Fail(m_Root + " is not a board root made by korvalen-sim init");
    if (!InstallStopSignals())
        return Fail(std::string("cannot watch the stop signals: ") + std::strerror(errno));
    QW::Path::CScopedRoot root(m_Root);
    if (!OpenTerminal() || !MakeFifo() || !LinkDevice() || !MapWindow())
        return false;
    // The devices are up for a server: the board counts as started from now on.
    CSimBoard board(m_Root);
    if (!board.MarkStarted())
        return Fail(board.Error());
    Say("devices of %s ready: %s on %s, interrupts raised by writing to %s", m_Root.c_str(), kUioPath,
        m_SlavePath.c_str(), QW::Path::Resolve(kUioInterruptFifo).c_str());
    return true;
}

bool CSimDevices::MapWindow()
{
    std::string error;
    const int fd = SimRegister::OpenMemFile(m_Root, error);
    if (fd < 0)
        return Fail(error);
    m_Mem = fd;
    void* window = ::mmap(nullptr, SimRegister::WINDOW_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                          off_t(SimRegister::WINDOW_BASE));
    if (window == MAP_FAILED)
        return FailErrno("cannot map the register window of", m_Root + BoardContents::kMemPath);
    m_Window = window;
    void* low = ::mmap(nullptr, LOW_MEMORY_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (low == MAP_FAILED)
        return FailErrno("cannot map the board memory of", m_Root + BoardContents::kMemPath);
    m_LowMemory = low;
    m_Memory = std::make_unique<CSimMemory>(static_cast<uint8_t*>(low), 0, LOW_MEMORY_SIZE);
    m_FrameBufferWrite = std::make_unique<CSimFrameBufferWrite>(static_cast<volatile uint32_t*>(window), SOURCE_FRAME_NS,
                                                                m_Memory.get());
    m_FrameBufferWrite->Reset();
    m_FrameBufferRead = std::make_unique<CSimFrameBufferRead>(static_cast<volatile uint32_t*>(window), m_Mem,
                                                              m_Root + kDisplayFolder);
    m_FrameBufferRead->Reset();
    m_FrameBufferRead->WaitWritten();  // the display's files are there once the devices are ready
    return MapRing(fd);
}

bool CSimDevices::MapRing(int fd)
{
    struct stat info{};
    if (::fstat(fd, &info) != 0 || uint64_t(info.st_size) < TRANSMIT_RING_BASE + TRANSMIT_RING_SIZE)
        return Fail("cannot use " + m_Root + BoardContents::kMemPath + ": it does not reach the transmit ring");
    void* ring = ::mmap(nullptr, TRANSMIT_RING_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(TRANSMIT_RING_BASE));
    if (ring == MAP_FAILED)
        return FailErrno("cannot map the transmit ring of", m_Root + BoardContents::kMemPath);
    m_Ring = ring;
    m_StreamSender = std::make_unique<CSimStreamSender>(static_cast<volatile uint32_t*>(m_Window),
                                                        static_cast<uint8_t*>(ring), TRANSMIT_RING_BASE,
                                                        TRANSMIT_RING_SIZE);
    m_StreamSender->Reset();
    // The decoder's receive ring is the same memory: a board runs one of the two sides.
    m_Receiver = std::make_unique<CSimStreamReceiver>(static_cast<volatile uint32_t*>(m_Window), static_cast<uint8_t*>(ring),
                                                      std::vector<std::string>{"eth0", "eth1", "eth2"});
    m_Receiver->Reset();
    return true;
}

void CSimDevices::StepStream(uint64_t now)
{
    if (now >= m_NextSettingsNs)
    {
        m_NextSettingsNs = now + OUTPUT_SETTINGS_NS;
        std::string why;
        m_StreamSender->SetOutput(SimOutputSettings::Read(m_Root, why));
        if (why != m_StreamWhy && m_StreamReading)
            Say("H.264/HEVC output does not send: %s", why.empty() ? "-" : why.c_str());
        m_StreamWhy = why;
    }
    m_StreamSender->Step(now);
    if (m_StreamSender->Reading() != m_StreamReading)
    {
        m_StreamReading = m_StreamSender->Reading();
        if (m_StreamReading)
            Say("transmit ring reading started%s%s", m_StreamWhy.empty() ? "" : "; the output does not send: ",
                m_StreamWhy.c_str());
        else
            Say("transmit ring reading stopped after %llu access units",
                (unsigned long long)m_StreamSender->AccessUnits());
    }
    if (m_StreamSender->Error() != m_StreamError)
    {
        m_StreamError = m_StreamSender->Error();
        if (!m_StreamError.empty())
            Say("H.264/HEVC output cannot send: %s", m_StreamError.c_str());
    }
    if (m_StreamSender->Sending() != m_StreamSending)
    {
        m_StreamSending = m_StreamSender->Sending();
        const CSimStreamSender::Output_t& output = m_StreamSender->Output();
        if (m_StreamSending)
            Say("H.264/HEVC output sending RTP from %s to %s",
                AddressText(output.source, output.sourcePort).c_str(),
                AddressText(output.destination, output.destinationPort).c_str());
        else
            Say("H.264/HEVC output stopped after %llu packets", (unsigned long long)m_StreamSender->Packets());
    }
}

void CSimDevices::StartReceiver()
{
    if (!m_Receiver || m_ReceiverThread.joinable())
        return;
    m_ReceiverStop = false;
    m_ReceiverThread = std::thread([this] { RunReceiver(); });
}

void CSimDevices::StopReceiver()
{
    m_ReceiverStop = true;
    if (m_ReceiverThread.joinable())
        m_ReceiverThread.join();
}

void CSimDevices::RunReceiver()
{
    // The FPGA follows each release at once; the thread playing it runs ahead of the server's
    // threads where the system allows it (run as root), and as any thread otherwise.
    // It spins while it watches, so it keeps off processor 3, where the server pins its codec
    // threads, the ring's reader among them: spinning there it would hold back the very reader it
    // waits for.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (::pthread_getaffinity_np(::pthread_self(), sizeof cpus, &cpus) == 0 && CPU_ISSET(SERVER_CODEC_CPU, &cpus) &&
        CPU_COUNT(&cpus) > 1)
    {
        CPU_CLR(SERVER_CODEC_CPU, &cpus);
        ::pthread_setaffinity_np(::pthread_self(), sizeof cpus, &cpus);
    }
    sched_param priority{};
    priority.sched_priority = 1;
    ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &priority);
    std::string error;
    bool receiving = false;
    uint64_t publishedNs = 0;
    unsigned long long late = 0;  // batches whose first release came after the watch: perhaps taken twice
    while (!m_ReceiverStop)
    {
        // A batch out and not taken yet: the release is looked at often, the reader being slow.
        const bool looking = m_Receiver->Waiting() && BoardClockNs() - publishedNs < RELEASE_LOOK_NS;
        const timespec wait = {0, long(looking ? RELEASE_LOOK_PERIOD_NS : MEDIA_STEP_MS * 1000000ull)};
        pollfd socket = {m_Receiver->Socket(), POLLIN, 0};
        ::ppoll(&socket, socket.fd >= 0 ? 1 : 0, &wait, nullptr);
        if (m_Receiver->Step(BoardClockNs()))
        {
            // The reader's pass over the batch begins within its poll period, and the read index
            // must move on before that pass ends: its first release is watched without a pause.
            publishedNs = BoardClockNs();
            // Yielding, a real-time thread gives way only to another of its kind on its processor
            // (another board's receive path watching its own ring), never to the reader.
            while (!m_Receiver->Released() && BoardClockNs() - publishedNs < RELEASE_SPIN_NS && !m_ReceiverStop)
                ::sched_yield();
            late += m_Receiver->Released() ? 0 : 1;
            m_Receiver->Step(BoardClockNs());
        }
        if (m_Receiver->Error() != error)
        {
            error = m_Receiver->Error();
            if (!error.empty())
                Say("stream receiver: %s", error.c_str());
        }
        if (m_Receiver->Receiving() != receiving)
        {
            receiving = m_Receiver->Receiving();
            const CRtpDepacketizer::Counts_t& stream = m_Receiver->StreamCounts();
            if (receiving)
                Say("stream receiver started: %s", m_Receiver->Describe().c_str());
            else
                Say("stream receiver stopped after %llu datagrams: %llu blocks written, %llu packets lost, %llu late, "
                    "%llu damaged, %llu unsupported, %llu of other payload types, %llu NAL units dropped for room, "
                    "%llu of %llu batches released after the watch",
                    (unsigned long long)m_Receiver->Counts().datagrams, (unsigned long long)m_Receiver->Counts().blocks,
                    (unsigned long long)stream.lost, (unsigned long long)stream.late,
                    (unsigned long long)stream.damaged, (unsigned long long)stream.unsupported,
                    (unsigned long long)m_Receiver->Counts().otherPayloadTypes,
                    (unsigned long long)m_Receiver->Counts().nalUnitsDropped, late,
                    (unsigned long long)m_Receiver->Counts().batches);
        }
    }
}

void CSimDevices::StepMedia()
{
    const uint64_t frames = m_FrameBufferWrite->Frames();
    uint64_t now = BoardClockNs();
    StepStream(now);
    m_FrameBufferWrite->Step(now);
    if (m_FrameBufferWrite->Frames() != frames)
    {
        const uint64_t until = now + READ_DONE_WATCH_NS;
        // A spin, not a yield: a loaded machine may not hand the CPU back for milliseconds.
        while (m_FrameBufferWrite->ReadDone() && (now = BoardClockNs()) < until)
            m_FrameBufferWrite->Step(now);
    }
    if (m_FrameBufferWrite->Capturing() != m_Capturing)
    {
        m_Capturing = m_FrameBufferWrite->Capturing();
        if (m_Capturing)
            Say("frame-buffer write IP started");
        else
            Say("frame-buffer write IP stopped after %llu frames (%llu pictures drawn)",
                (unsigned long long)m_FrameBufferWrite->Frames(), (unsigned long long)m_FrameBufferWrite->Drawn());
    }
    StepDisplay(BoardClockNs());
}

void CSimDevices::StepDisplay(uint64_t nowNs)
{
    m_FrameBufferRead->Step(nowNs);
    if (m_FrameBufferRead->Running() != m_Displaying)
    {
        m_Displaying = m_FrameBufferRead->Running();
        if (m_Displaying)
            Say("frame-buffer read IP started");
        else
            Say("frame-buffer read IP stopped after %llu frames shown", (unsigned long long)m_FrameBufferRead->Shown());
    }
    const std::string problem = m_FrameBufferRead->TakeProblem();
    if (!problem.empty())
        Say("display: %s", problem.c_str());
}

bool CSimDevices::OpenTerminal()
{
    m_Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_Master < 0 || ::grantpt(m_Master) != 0 || ::unlockpt(m_Master) != 0)
        return Fail(std::string("cannot make a pseudo-terminal: ") + std::strerror(errno));
    char name[128];
    if (::ptsname_r(m_Master, name, sizeof name) != 0)
        return Fail(std::string("cannot name the pseudo-terminal: ") + std::strerror(errno));
    m_SlavePath = name;
    m_Slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_Slave < 0)
        return FailErrno("cannot open", m_SlavePath);
    // Raw: the counts pass byte for byte, nothing is echoed back as an unmask, and no byte is
    // taken for a line end or a signal.
    termios mode{};
    if (::tcgetattr(m_Slave, &mode) != 0)
        return FailErrno("cannot read the mode of", m_SlavePath);
    ::cfmakeraw(&mode);
    if (::tcsetattr(m_Slave, TCSANOW, &mode) != 0)
        return FailErrno("cannot make raw", m_SlavePath);
    return true;
}

bool CSimDevices::MakeFifo()
{
    const std::string path = QW::Path::Resolve(kUioInterruptFifo);
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec)
        return Fail("cannot make " + fs::path(path).parent_path().string() + ": " + ec.message());
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0)
    {
        if (!S_ISFIFO(st.st_mode))
            return Fail(path + " exists and is not a FIFO; refusing to replace it");
    }
    else if (::mkfifo(path.c_str(), 0600) != 0)
    {
        return FailErrno("cannot make", path);
    }
    m_FifoMade = true;
    // Read and write, so the FIFO never reads as ended while no writer has it open.
    m_Fifo = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_Fifo < 0)
        return FailErrno("cannot open", path);
    return true;
}

bool CSimDevices::LinkDevice()
{
    const std::string path = QW::Path::Resolve(kUioPath);
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        return Fail(path + " exists and is not a link; refusing to replace it");
    // A link left by an earlier run is replaced in one step.
    const std::string temporary = path + ".korvalen-sim";
    ::unlink(temporary.c_str());
    if (::symlink(m_SlavePath.c_str(), temporary.c_str()) != 0)
        return FailErrno("cannot link", temporary);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
    {
        ::unlink(temporary.c_str());
        return FailErrno("cannot link", path);
    }
    m_Linked = true;
    return true;
}

bool CSimDevices::Run()
{
    StartReceiver();
    pollfd fds[3] = {{m_Master, POLLIN, 0}, {m_Fifo, POLLIN, 0}, {s_StopPipe[0], POLLIN, 0}};
    for (;;)
    {
        const int ready = ::poll(fds, 3, MEDIA_STEP_MS);
        // Taken before the media step, whose own calls may leave another errno behind: a stop
        // signal interrupting the wait must read as EINTR, not as a failed wait.
        const int waitError = ready < 0 ? errno : 0;
        StepMedia();
        if (ready < 0)
        {
            if (waitError == EINTR)
                continue;
            m_Error = std::string("cannot wait for the devices: ") + std::strerror(waitError);
            StopReceiver();
            return false;
        }
        if ((fds[2].revents & POLLIN) != 0)
            break;
        if ((fds[0].revents & POLLIN) != 0)
            ReadUnmasks();
        if ((fds[1].revents & POLLIN) != 0)
            RaiseInterrupts();
    }
    if (m_Displaying)
        Say("frame-buffer read IP stopped after %llu frames shown", (unsigned long long)m_FrameBufferRead->Shown());
    StopReceiver();
    Say("devices of %s stopped after %u interrupts and %u unmasks", m_Root.c_str(), m_Interrupts, m_Unmasks);
    RemoveDevices();
    return true;
}

void CSimDevices::ReadUnmasks()
{
    char bytes[256];
    const ssize_t got = ::read(m_Master, bytes, sizeof bytes);
    if (got <= 0)
        return;
    m_Pending.append(bytes, static_cast<size_t>(got));
    while (m_Pending.size() >= sizeof(uint32_t))
    {
        uint32_t value = 0;
        std::memcpy(&value, m_Pending.data(), sizeof value);
        m_Pending.erase(0, sizeof value);
        if (value != 0)
            Say("uio4 interrupt unmasked (%u)", ++m_Unmasks);
        else
            Say("uio4 interrupt masked");
    }
}

void CSimDevices::RaiseInterrupts()
{
    char bytes[256];
    const ssize_t got = ::read(m_Fifo, bytes, sizeof bytes);
    for (ssize_t i = 0; i < got; ++i)
    {
        const uint32_t count = ++m_Interrupts;
        if (::write(m_Master, &count, sizeof count) == static_cast<ssize_t>(sizeof count))
            Say("uio4 interrupt %u raised", count);
        else
            Say("uio4 interrupt %u dropped: %s", count, std::strerror(errno));
    }
}

void CSimDevices::RemoveDevices()
{
    if (m_Linked)
    {
        // Only the link to this run's terminal: a later run may have linked its own.
        const std::string path = m_Root + kUioPath;
        char target[256] = {};
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
        if (length > 0 && m_SlavePath == std::string(target, static_cast<size_t>(length)))
            ::unlink(path.c_str());
        m_Linked = false;
    }
    if (m_Fifo >= 0)
        ::close(m_Fifo);
    m_Fifo = -1;
    if (m_FifoMade)
        ::unlink((m_Root + kUioInterruptFifo).c_str());
    m_FifoMade = false;
    if (m_Slave >= 0)
        ::close(m_Slave);
    if (m_Master >= 0)
        ::close(m_Master);
    m_Slave = -1;
    m_Master = -1;
    StopReceiver();
    m_Receiver.reset();
    m_FrameBufferWrite.reset();
    m_FrameBufferRead.reset();  // writes the last count and picture
    m_StreamSender.reset();
    if (m_Ring)
        ::munmap(m_Ring, TRANSMIT_RING_SIZE);
    m_Ring = nullptr;
    if (m_Window)
        ::munmap(m_Window, SimRegister::WINDOW_SIZE);
    m_Window = nullptr;
    m_Memory.reset();
    if (m_LowMemory)
        ::munmap(m_LowMemory, LOW_MEMORY_SIZE);
    m_LowMemory = nullptr;
    if (m_Mem >= 0)
        ::close(m_Mem);
    m_Mem = -1;
}
