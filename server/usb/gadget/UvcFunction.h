#pragma once

#include <string>

#include <log4cpp/Category.hh>

#include "CThread.h"
#include "GadgetFunctionSet.h"
#include "UvcEvents.h"
#include "UvcFunctionParam_t.h"
#include "UvcStream.h"

// Runs one UVC gadget function once the gadget is bound: it holds the camera's capture node and
// the function's output node open, reads the function's configuration back from configfs, and on
// its thread "KVZ-UvcFunction" waits on both nodes, hands the output node's events to UvcEvents
// and drives the frame relay of UvcStream as the computer starts and stops streaming.
class UvcFunction
{
public:
    static constexpr int WAIT_TIMEOUT_MS = 2000;
    static constexpr int LOOP_FAILURE_LIMIT = 3;

    explicit UvcFunction(const UsbFunctionPath_t& path);
    ~UvcFunction();
    UvcFunction(const UvcFunction&) = delete;
    UvcFunction& operator=(const UvcFunction&) = delete;

    bool Initialize(const std::string& functionId);
    bool EnableStream();
    // Ends the thread, waiting for a pass under way, then stops the streaming.
    bool DisableStream();
    bool Uninitialize();
    bool ParseFunction(const std::string& functionId, UvcFunctionParam_t& param);
    // One pass of the thread; always true.
    bool UvcStreamProcess();

    bool IsFailed() const { return m_Failed; }

private:
    void Wake();
    void DrainWake();

    int m_CaptureFd = -1;
    int m_OutputFd = -1;
    bool m_Failed = false;
    UvcStream m_Stream;
    UvcEvents m_Events;
    // Signalled to end a wait under way when the thread is to stop.
    int m_WakeFd = -1;
    QW::CThread m_Thread;
    log4cpp::Category& m_Log;

    // Consecutive waits without readiness, one count for the process.
    static int s_LoopFailures;
};
