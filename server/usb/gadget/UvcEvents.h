#pragma once

#include <linux/usb/ch9.h>
#include <linux/usb/video.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <log4cpp/Category.hh>

#include "UvcFunctionParam_t.h"
#include "UvcV4l2Ops.h"

// Answers the computer's UVC class requests that the gadget's output node reports as events:
// video probe and commit (setting the camera's format and frame rate on commit), the camera
// terminal's auto-exposure mode, the processing unit's brightness and the request error code; and
// records the computer's stream-on, stream-off and disconnect for the UVC function to act on.
class UvcEvents
{
public:
    static constexpr uint8_t PU_BRIGHTNESS_MIN = 0;
    static constexpr uint8_t PU_BRIGHTNESS_MAX = 255;
    static constexpr uint8_t PU_BRIGHTNESS_STEP = 1;
    static constexpr uint8_t PU_BRIGHTNESS_DEFAULT = 127;
    static constexpr int32_t STALL_LENGTH = -51;

    UvcEvents();
    UvcEvents(const UvcEvents&) = delete;
    UvcEvents& operator=(const UvcEvents&) = delete;

    void Initialize(int captureFd, int outputFd, const UvcFunctionParam_t& param);
    void Uninitialize();
    // Dequeues one event of the output node and answers it.
    void ProcessSinkEvents();
    void ProcessSetupEvents(usb_ctrlrequest* request, UvcReqData_t* response);
    void ProcessClass(usb_ctrlrequest* request, UvcReqData_t* response);
    void ProcessControl(uint8_t bRequest, uint8_t selector, uint8_t entity, uint8_t length,
                        UvcReqData_t* response);
    void ProcessStreaming(uint8_t bRequest, uint8_t selector, UvcReqData_t* response);
    int ProcessDataEvents(UvcReqData_t* data);
    int ProcessControlData(uint8_t selector, uint8_t entity, UvcReqData_t* data);
    // A negative index counts from the end; an index beyond the list leaves the block unchanged.
    void FillControl(uvc_streaming_control* control, int frame, int format);

    bool IsStreamStartRequest() const { return m_StartRequest; }
    bool IsStreamStopRequest() const { return m_StopRequest; }
    bool IsStreamShutdownRequst() const { return m_ShutdownRequest; }
    void ClearStreamStartFlag() { m_StartRequest = false; }
    void ClearStreamStopFlag() { m_StopRequest = false; }
    void ClearStreamShutdownFlag() { m_ShutdownRequest = false; }

    uint8_t GetRequestErrorCode() const { return m_RequestErrorCode; }
    uint16_t GetBrightness() const { return m_Brightness; }
    const uvc_streaming_control& GetProbe() const { return m_Probe; }
    const uvc_streaming_control& GetCommit() const { return m_Commit; }

private:
    static constexpr uint32_t EVENT_TYPES[] = {UVC_EVENT_CONNECT, UVC_EVENT_DISCONNECT, UVC_EVENT_SETUP,
                                               UVC_EVENT_DATA,    UVC_EVENT_STREAMON,   UVC_EVENT_STREAMOFF};

    // One answer of a control: the length (1 or 2 for a value, else that many zero bytes).
    struct ControlAnswer_t
    {
        uint8_t request;
        int32_t length;
        uint16_t value;
    };
    // Answers the request from the control's answers, or stalls it as an invalid request.
    void AnswerFrom(uint8_t bRequest, std::initializer_list<ControlAnswer_t> answers, UvcReqData_t* response);
    // Sets the camera's format and frame rate for the committed frame.
    void ConfigureCamera(const UvcStreamFormatInfo_t& format, const UvcStreamFrameInfo_t& frame,
                         uint32_t interval);

    int m_CaptureFd = -1;
    int m_OutputFd = -1;
    uint32_t m_ControlInterface = 0;
    uint32_t m_StreamingInterface = 1;
    uint8_t m_RequestErrorCode = 0;
    uint16_t m_Brightness = PU_BRIGHTNESS_DEFAULT;
    uint8_t m_PendingSelector = 0;  // 0 none, 1 probe, 2 commit
    uvc_streaming_control m_Probe{};
    uvc_streaming_control m_Commit{};
    std::vector<UvcStreamFormatInfo_t> m_Formats;
    bool m_StartRequest = false;
    bool m_StopRequest = false;
    bool m_ShutdownRequest = false;
    log4cpp::Category& m_Log;
};
