/*
 * Moves serial data through a character device and sets the line up through FPGA registers, two
 * paths that share no state. On the device side m_Fd gates the calls: Open publishes it, Close
 * takes it back, and while it is -1 reads and writes give 0. The waiting reads poll the device
 * together with m_Wake, so Interrupt can end them, and they record a hang-up or read error in
 * m_ReadBroken until the next Open. On the register side each setter turns a data-model value into
 * a register code and writes it.
 */
#include "Rs232Hal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <log4cpp/Category.hh>

#include "CThread.h"
#include "IMemAdapter.h"
#include "Path.h"

namespace
{
// The three fields share LINE_FORMAT_REG: data bits in 0-3, stop bits in 4-5, parity in 8-11.
constexpr uint32_t DATA_BITS_MASK = 0xF;
constexpr uint32_t DATA_BITS_SHIFT = 0;
constexpr uint32_t STOP_BITS_MASK = 0x30;
constexpr uint32_t STOP_BITS_SHIFT = 4;
constexpr uint32_t PARITY_MASK = 0xF00;
constexpr uint32_t PARITY_SHIFT = 8;
constexpr uint32_t FLOW_CONTROL_MASK = 0xF;
constexpr uint32_t FLOW_CONTROL_SHIFT = 0;
constexpr uint32_t INTERRUPT_ENABLE_BIT = 0x10;
constexpr uint32_t RX_WAITING_BIT = 0x1;
constexpr uint32_t DEFAULT_BAUD_RATE = 115200;
}  // namespace

Rs232Hal::Rs232Hal(IMemAdapter& memAdapter)
    : m_Log(log4cpp::Category::getInstance("korvalen.rs232Hal")), m_MemAdapter(memAdapter)
{
}

Rs232Hal::~Rs232Hal()
{
    if (m_Fd >= 0)
    {
        ::close(m_Fd);
    }
}

bool Rs232Hal::Open(const std::string& device)
{
    m_Log.debug("Connecting to device: %s", device.c_str());
    const int fd = ::open(QW::Path::Resolve(device).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        m_Log.error("Error opening port: %s", std::strerror(errno));
        return false;
    }
    m_Log.debug("Connected to device: %s", device.c_str());
    ::tcflush(fd, TCIFLUSH);
    // The flag is cleared before m_Fd is published, so a thread that sees the port open does not
    // meet the previous connection's broken state.
    m_ReadBroken = false;
    m_Fd = fd;
    return true;
}

void Rs232Hal::SetRawInputMode()
{
    if (m_Fd < 0)
    {
        return;
    }
    termios attributes{};
    if (::tcgetattr(m_Fd, &attributes) != 0)
    {
        return;
    }
    // Every byte passes unchanged both ways: no flow-control characters, no line editing, no
    // signals, no CR/NL translation, no parity marks or stripping, no output processing. The
    // line speed and format are the FPGA registers' business and stay as the driver set them.
    attributes.c_iflag &= ~(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | BRKINT | PARMRK);
    attributes.c_lflag &= ~(ICANON | ECHO | ECHOE | ISIG | IEXTEN);
    attributes.c_oflag &= ~OPOST;
    // A blocking read returns as soon as one byte is there and has no timer, so a result of 0 is
    // left to mean a hang-up, which Read relies on.
    attributes.c_cc[VMIN] = 1;
    attributes.c_cc[VTIME] = 0;
    ::tcsetattr(m_Fd, TCSANOW, &attributes);
}

bool Rs232Hal::WaitReadable(int timeoutMs)
{
    pollfd fds[2] = {{m_Fd, POLLIN, 0}, {m_Wake.Fd(), POLLIN, 0}};
    for (;;)
    {
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0 && errno == EINTR)
        {
            continue;
        }
        // A wake wins over waiting data, which stays in the driver for a later read. A time-out
        // (0) and a poll error end the wait the same way.
        if (ready <= 0 || fds[1].revents != 0)
        {
            return false;
        }
        // Input is checked before the hang-up bits, so bytes that arrived ahead of a hang-up are
        // still read.
        if (fds[0].revents & POLLIN)
        {
            return true;
        }
        // A hang-up or an error without data: nothing will come through this device again.
        m_ReadBroken = true;
        return false;
    }
}

size_t Rs232Hal::Read(const QW::CSlice<unsigned char>& data)
{
    // An empty span must stop here: a read of length 0 returns 0, which the loop below would take
    // for a hang-up.
    if (m_Fd < 0 || data.Length() == 0 || !WaitReadable(-1))
    {
        return 0;
    }
    for (;;)
    {
        const ssize_t n = ::read(m_Fd, data.Data(), data.Length());
        if (n > 0)
        {
            return static_cast<size_t>(n);
        }
        if (n == 0)
        {
            // Nothing in raw mode, after a wait, but a hung-up line.
            m_ReadBroken = true;
            return 0;
        }
        if (errno == EINTR)
        {
            continue;
        }
        if (errno != EAGAIN)
        {
            m_ReadBroken = true;
        }
        return 0;
    }
}

size_t Rs232Hal::Read(const QW::CSlice<unsigned char>& data, uint32_t timeoutMs)
{
    if (m_Fd < 0 || data.Length() == 0)
    {
        return 0;
    }
    // poll takes a signed int and waits without limit on a negative one: 3000000000 would turn
    // negative, so it is cut to 2147483647 instead.
    const int waitMs = timeoutMs > INT32_MAX ? INT32_MAX : static_cast<int>(timeoutMs);
    if (!WaitReadable(waitMs))
    {
        return 0;
    }
    // Read polls again without a limit but returns at once, since the input just seen is still
    // there; this holds only while there is one reader.
    return Read(data);
}

size_t Rs232Hal::NonBlockingRead(unsigned char* data, size_t room)
{
    if (m_Fd < 0 || room == 0)
    {
        return 0;
    }
    // Most chunks are whole after the first read: a look costs one call, the read three.
    pollfd waiting{m_Fd, POLLIN, 0};
    if (::poll(&waiting, 1, 0) <= 0 || (waiting.revents & POLLIN) == 0)
    {
        return 0;
    }
    const int flags = ::fcntl(m_Fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(m_Fd, F_SETFL, flags | O_NONBLOCK) < 0)
    {
        return 0;
    }
    ssize_t n;
    do
    {
        n = ::read(m_Fd, data, room);
    } while (n < 0 && errno == EINTR);
    ::fcntl(m_Fd, F_SETFL, flags);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

size_t Rs232Hal::Write(const QW::CSlice<unsigned char>& data)
{
    if (m_Fd < 0)
    {
        return 0;
    }
    size_t written = 0;
    while (written < data.Length())
    {
        const ssize_t n = ::write(m_Fd, data.Data() + written, data.Length() - written);
        if (n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            break;
        }
        written += static_cast<size_t>(n);
    }
    return written;
}

bool Rs232Hal::Flush()
{
    if (m_Fd < 0)
    {
        return false;
    }
    int result;
    do
    {
        result = ::tcdrain(m_Fd);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool Rs232Hal::Close()
{
    // The exchange hands the descriptor to one caller only, so two threads closing together cannot
    // close it twice; the later one finds -1 and reports success.
    const int fd = m_Fd.exchange(-1);
    if (fd < 0)
    {
        return true;
    }
    // Linux releases the descriptor even when close reports a failure: keeping the number could
    // only close someone else's descriptor later.
    return ::close(fd) == 0;
}

void Rs232Hal::Interrupt()
{
    m_Wake.Signal();
}

uint32_t Rs232Hal::BaudRate(SerialSpeed_e speed)
{
    static constexpr uint32_t RATES[] = {1200,  2400,   4800,   9600,   19200, 38400,
                                         57600, 115200, 230400, 460800, 921600};
    if (speed < 1 || speed > sizeof RATES / sizeof RATES[0])
    {
        return DEFAULT_BAUD_RATE;
    }
    // Codes count from 1: speed 4 gives RATES[3], 9600, while 0 or 12 has already given the
    // default 115200.
    return RATES[speed - 1];
}

uint32_t Rs232Hal::DataBitsCode(SerialDataBits_e dataBits)
{
    switch (static_cast<uint32_t>(dataBits))
    {
        case 1:
            return 3;
        case 2:
            return 2;
        case 3:
            return 1;
        default:
            return 0;
    }
}

uint32_t Rs232Hal::StopBitsCode(SerialStopBits_e stopBits)
{
    return stopBits == SERIAL_STOP_BITS_2 ? 1 : 0;
}

uint32_t Rs232Hal::ParityCode(SerialParity_e parity)
{
    return parity >= 2 && parity <= 5 ? parity - 1 : 0;
}

uint32_t Rs232Hal::FlowControlCode(SerialFlowControl_e flowControl)
{
    switch (static_cast<uint32_t>(flowControl))
    {
        case SERIAL_FLOW_CONTROL_HARDWARE:
            return 0xC;
        case SERIAL_FLOW_CONTROL_SOFTWARE:
            return 3;
        default:
            return 0;
    }
}

void Rs232Hal::SetSpeed(SerialSpeed_e speed)
{
    m_MemAdapter.Write(BAUD_RATE_REG, BaudRate(speed));
    m_MemAdapter.Write(CLOCK_REG, UART_CLOCK_HZ);
    // Rate and clock are written first, then the apply register is held at 1 for APPLY_PULSE_MS
    // and dropped; the other setters use no such pulse.
    m_MemAdapter.Write(APPLY_REG, 1);
    QW::CThread::Sleep(APPLY_PULSE_MS);
    m_MemAdapter.Write(APPLY_REG, 0);
}

void Rs232Hal::WriteField(uint32_t offset, uint32_t mask, uint32_t shift, uint32_t value)
{
    // Two separate accesses, kept whole only by the setters staying on one thread. Two stop bits
    // on a word of 0x203 store (0x203 & ~0x30) | 0x10 = 0x213, leaving parity and data bits alone.
    const uint32_t word = m_MemAdapter.Read(offset);
    m_MemAdapter.Write(offset, (word & ~mask) | ((value << shift) & mask));
}

void Rs232Hal::SetDataBits(SerialDataBits_e dataBits)
{
    WriteField(LINE_FORMAT_REG, DATA_BITS_MASK, DATA_BITS_SHIFT, DataBitsCode(dataBits));
}

void Rs232Hal::SetStopBits(SerialStopBits_e stopBits)
{
    WriteField(LINE_FORMAT_REG, STOP_BITS_MASK, STOP_BITS_SHIFT, StopBitsCode(stopBits));
}

void Rs232Hal::SetParity(SerialParity_e parity)
{
    WriteField(LINE_FORMAT_REG, PARITY_MASK, PARITY_SHIFT, ParityCode(parity));
}

void Rs232Hal::SetFlowControl(SerialFlowControl_e flowControl)
{
    WriteField(FLOW_CONTROL_REG, FLOW_CONTROL_MASK, FLOW_CONTROL_SHIFT, FlowControlCode(flowControl));
}

void Rs232Hal::SetInterrupt(Enable_e enable)
{
    WriteField(CONTROL_REG, INTERRUPT_ENABLE_BIT, 0, enable == ENABLE_ON ? INTERRUPT_ENABLE_BIT : 0);
}

bool Rs232Hal::ReadByte(unsigned char& byte)
{
    bool taken = false;
    if (m_MemAdapter.Read(STATUS_REG) & RX_WAITING_BIT)
    {
        byte = static_cast<unsigned char>(m_MemAdapter.Read(RX_DATA_REG) & 0xFF);
        taken = true;
    }
    // The status is read afresh after the take, so the result tells whether more input is waiting
    // behind the byte.
    const bool waiting = (m_MemAdapter.Read(STATUS_REG) & RX_WAITING_BIT) != 0;
    return taken || waiting;
}

void Rs232Hal::WriteBytes(const QW::CSlice<unsigned char>& data)
{
    for (unsigned char byte : data)
    {
        m_MemAdapter.Write(TX_DATA_REG, byte);
    }
}
