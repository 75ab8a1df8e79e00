#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

class CSimFrameBufferRead;
class CSimFrameBufferWrite;
class CSimStreamSender;
class CSimStreamReceiver;
class CSimMemory;

// The devices of a simulated board that are not plain files, kept up while a server runs on the
// board root (korvalen-sim devices DIR):
//
// - "/dev/uio4", the UIO interrupt device: a link to the slave side of a raw pseudo-terminal. What
//   the server writes there (its 4-byte unmask writes) is read and counted, never read back as an
//   interrupt. Each byte written into the FIFO "/run/korvalen-sim/uio4-interrupt" raises one
//   interrupt: the device then reads the 4-byte interrupt count, as a UIO device does.
//
// - the FPGA's frame-buffer write IP (CSimFrameBufferWrite) on the register window of "/dev/mem":
//   while the server runs it, a frame of the HDMI source (1920x1080p60) ends every 1/60 s, its
//   test picture drawn into the codec buffers the server programmed, in the board memory below
//   the window.
//
// - the FPGA's frame-buffer read IP (CSimFrameBufferRead) on the same window: the pictures the
//   server hands it are counted as shown and the latest one kept as a PNG in kDisplayFolder.
// - the FPGA's transmit side of the H.264/HEVC encoder (CSimStreamSender) on the register window
//   and the transmit ring of "/dev/mem": while the server has the ring enabled it is read; while
//   the output is enabled too, it is sent as RTP to the output's destination (SimOutputSettings,
//   looked at every 250 ms).
//
// - the receive path of the H.264/HEVC decoder (CSimStreamReceiver) on its own thread (real-time
//   where allowed, as it must follow the server's release pulses): while the server has the
//   receive ring and the IPMX input's video entry on, the entry's RTP stream goes into the receive
//   ring of "/dev/mem".
//
// Every event is reported on standard output, one line each; the first line says the devices are
// ready. SIGINT, SIGTERM or SIGHUP stop it, and the link and the FIFO go with it.
class CSimDevices
{
public:
    static constexpr const char* kUioPath = "/dev/uio4";
    static constexpr const char* kUioInterruptFifo = "/run/korvalen-sim/uio4-interrupt";
    static constexpr const char* kDisplayFolder = "/var/lib/korvalen-sim/display";

    explicit CSimDevices(const std::string& folder);
    ~CSimDevices();
    CSimDevices(const CSimDevices&) = delete;
    CSimDevices& operator=(const CSimDevices&) = delete;

    // Makes the devices; false with Error() saying why (nothing is left behind then).
    bool Start();
    // Serves them until told to stop; false with Error() when serving broke off.
    bool Run();

    const std::string& Error() const { return m_Error; }
    const std::string& Root() const { return m_Root; }

private:
    bool Fail(const std::string& what);
    bool FailErrno(const std::string& what, const std::string& path);
    bool OpenTerminal();
    bool LinkDevice();
    bool MakeFifo();
    void ReadUnmasks();
    void RaiseInterrupts();
    void RemoveDevices();
    bool MapWindow();
    bool MapRing(int fd);
    void StepMedia();
    void StepDisplay(uint64_t nowNs);
    void StepStream(uint64_t now);
    void StartReceiver();
    void StopReceiver();
    void RunReceiver();

    std::string m_Folder;
    std::string m_Root;
    std::string m_Error;
    std::string m_SlavePath;
    int m_Master = -1;
    int m_Slave = -1;  // held, so the terminal stays up while no server has it open
    int m_Fifo = -1;
    bool m_Linked = false;
    bool m_FifoMade = false;
    std::string m_Pending;  // bytes of an unmask write not yet complete
    unsigned m_Unmasks = 0;
    unsigned m_Interrupts = 0;
    int m_Mem = -1;            // the root's memory file, which the display reads pictures from
    void* m_Window = nullptr;  // the FPGA register window of the root's memory file
    void* m_LowMemory = nullptr;  // the board memory below the window, where the codec's buffers lie
    std::unique_ptr<CSimMemory> m_Memory;
    std::unique_ptr<CSimFrameBufferWrite> m_FrameBufferWrite;
    bool m_Capturing = false;
    std::unique_ptr<CSimFrameBufferRead> m_FrameBufferRead;
    bool m_Displaying = false;
    void* m_Ring = nullptr;  // the encoder's transmit ring in the root's memory file
    std::unique_ptr<CSimStreamSender> m_StreamSender;
    uint64_t m_NextSettingsNs = 0;
    bool m_StreamReading = false;
    bool m_StreamSending = false;
    std::string m_StreamWhy;    // why the output does not send, as last reported
    std::string m_StreamError;  // why its sockets cannot be set up, as last reported
    std::unique_ptr<CSimStreamReceiver> m_Receiver;
    std::thread m_ReceiverThread;
    std::atomic<bool> m_ReceiverStop{false};
};
