#pragma once

#include <string>

#include <log4cpp/Category.hh>

#include "CThread.h"
#include "HidHost.h"

// Relays the input reports of one real HID interface to its gadget function's node /dev/hidgN, on
// its thread "HID-FUNC-PROC": the computer on the gadget port receives what the device sends. Only
// that direction is relayed. The node is opened by the relay once it exists.
class HidFunction
{
public:
    static constexpr size_t REPORT_BUFFER_SIZE = 256;
    static constexpr int READ_TIMEOUT_MS = 1000;
    static constexpr uint32_t SINK_POLL_MS = 50;

    HidFunction(const std::string& sinkPath, const std::string& sourcePath);
    ~HidFunction();
    HidFunction(const HidFunction&) = delete;
    HidFunction& operator=(const HidFunction&) = delete;

    // Opens the source and starts the relay; false when the source cannot be opened.
    bool Enable();
    // Asks the relay to start no further pass, without waiting: a set stopping several relays asks
    // them all first, so their reads under way end side by side.
    void RequestStop();
    // Stops the relay, waiting for a pass under way, and closes both ends.
    void Disable();
    bool CheckEnable() const { return m_Enabled; }

    // 0 when the sink is open (opening it when it exists), -1 otherwise.
    int CheckFuncDevice();
    // One relay pass; always true, so the thread repeats it until stopped.
    bool HidFuncEventProcess();

private:
    QW::CThread m_Thread;
    const std::string m_SinkPath;    // the board's /dev/hidgN
    const std::string m_SourcePath;  // the hidapi path
    bool m_Enabled = false;
    HidHost::CSource m_Source;
    int m_SinkFd = -1;  // the relay's while enabled
    log4cpp::Category& m_Log;
};
