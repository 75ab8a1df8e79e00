#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "CSlice.h"
#include "CWakeEvent.h"
#include "FormatTypes.h"

class IMemAdapter;

namespace log4cpp
{
class Category;
}

// The RS-232 port: a UART in the FPGA with two faces. Tunnel data is read and written through its
// character device; the line settings (baud rate, data bits, stop bits, parity, flow control,
// interrupt enable) are made in its register block. The device's terminal attributes only put it
// into raw mode, so every byte passes unchanged in both directions; its own speed is never
// touched. Failures are reported as return values and the log.
//
// Threads: the setters run on one thread (the framework's); Read and NonBlockingRead on one reader;
// Write and Flush on any. Each register access goes through the adapter, which serialises it.
class Rs232Hal
{
public:
    static constexpr uint32_t RX_DATA_REG = 0x501000;
    static constexpr uint32_t TX_DATA_REG = 0x501004;
    static constexpr uint32_t STATUS_REG = 0x501008;
    static constexpr uint32_t CONTROL_REG = 0x50100c;
    static constexpr uint32_t BAUD_RATE_REG = 0x50101c;
    static constexpr uint32_t CLOCK_REG = 0x501020;
    static constexpr uint32_t APPLY_REG = 0x501024;
    static constexpr uint32_t LINE_FORMAT_REG = 0x501028;
    static constexpr uint32_t FLOW_CONTROL_REG = 0x50102c;
    static constexpr uint32_t UART_CLOCK_HZ = 6250000;
    static constexpr uint32_t APPLY_PULSE_MS = 1;

    explicit Rs232Hal(IMemAdapter& memAdapter);
    ~Rs232Hal();
    Rs232Hal(const Rs232Hal&) = delete;
    Rs232Hal& operator=(const Rs232Hal&) = delete;

    // Opens the device (a board path, resolved under the root) and discards input it already had.
    bool Open(const std::string& device);
    void SetRawInputMode();
    // One read of at most the span's length; waits until data arrive or Interrupt() is called.
    // 0 on an error, a wake, or while the device is not open.
    size_t Read(const QW::CSlice<unsigned char>& data);
    // One read of what is waiting now, at most room bytes; 0 when nothing is.
    size_t NonBlockingRead(unsigned char* data, size_t room);
    // Waits at most timeoutMs for input, then reads as Read does; 0 when nothing arrived.
    size_t Read(const QW::CSlice<unsigned char>& data, uint32_t timeoutMs);
    // Writes the whole span (continuing short writes); the count written.
    size_t Write(const QW::CSlice<unsigned char>& data);
    // Waits until all written output has been transmitted.
    bool Flush();
    // False when closing reported a failure; the descriptor is released all the same.
    bool Close();

    // Ours: ends a Read waiting now, or the next one, at once (the reader's cancel hook).
    void Interrupt();
    // Ours: the device reported a hang-up or a read error; reads will not bring data any more.
    bool IsReadBroken() const { return m_ReadBroken; }
    bool IsOpen() const { return m_Fd >= 0; }

    void SetSpeed(SerialSpeed_e speed);
    void SetDataBits(SerialDataBits_e dataBits);
    void SetStopBits(SerialStopBits_e stopBits);
    void SetParity(SerialParity_e parity);
    void SetFlowControl(SerialFlowControl_e flowControl);
    void SetInterrupt(Enable_e enable);

    // The register data path: takes the waiting byte, if any; true when one was taken or another
    // is waiting.
    bool ReadByte(unsigned char& byte);
    void WriteBytes(const QW::CSlice<unsigned char>& data);

    // The register codes of the data-model values (values outside the lists give the last code).
    static uint32_t BaudRate(SerialSpeed_e speed);
    static uint32_t DataBitsCode(SerialDataBits_e dataBits);
    static uint32_t StopBitsCode(SerialStopBits_e stopBits);
    static uint32_t ParityCode(SerialParity_e parity);
    static uint32_t FlowControlCode(SerialFlowControl_e flowControl);

private:
    // Waits for input: true when some is there, false on a wake, a time-out or a hang-up.
    bool WaitReadable(int timeoutMs);
    // Clears the field of the register and ors in the value shifted into it.
    void WriteField(uint32_t offset, uint32_t mask, uint32_t shift, uint32_t value);

    log4cpp::Category& m_Log;
    IMemAdapter& m_MemAdapter;
    std::atomic<int> m_Fd{-1};
    QW::CWakeEvent m_Wake;
    std::atomic<bool> m_ReadBroken{false};
};
