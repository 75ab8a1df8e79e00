#pragma once

#include <linux/usb/g_uvc.h>
#include <linux/videodev2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <log4cpp/Category.hh>

#include "UvcFrameBuf_t.h"

// The UVC gadget's request data (the kernel's uvc_request_data): a length, negative to stall the
// request, and 60 data bytes.
using UvcReqData_t = uvc_request_data;

// The V4L2 operations of the UVC camera relay: the camera's capture node, the gadget function's
// output node with its events and responses. Each wraps one or a few calls and logs its failures.
// Results are 0 on success and the failing call's result (-1, errno set) unless said otherwise.
// Paths are board paths.
class UvcV4l2Ops
{
public:
    static log4cpp::Category& m_Log;

    // A descriptor, or -1.
    static int OpenCaptureVideoDevice(const std::string& path);
    static int OpenOutputVideoDevice(const std::string& path);
    // A video capture node that is not a metadata node.
    static bool IsCaptureVideoDevice(const std::string& path);
    // False only when the node is gone (EIO, ENODEV).
    static bool CheckUvcDevice(int fd);

    static int InitCaptureVideoBuffers(int fd, std::vector<std::shared_ptr<UvcFrameBuf_t>>& buffers,
                                       uint32_t count);
    // 0, -1 (none granted, or the request failed) or -22 (a buffer could not be queried or mapped).
    static int ReqCaptureVideoBuffers(int fd, std::vector<std::shared_ptr<UvcFrameBuf_t>>& buffers,
                                      uint32_t count);
    static int EnqueCaptureVideoBuffers(int fd, std::vector<std::shared_ptr<UvcFrameBuf_t>>& buffers);
    static int UninitCaptureVideoBuffers(int fd, std::vector<std::shared_ptr<UvcFrameBuf_t>>& buffers);
    static int InitOutputVideoBuffers(int fd, uint32_t count);
    static int ReqOutputVideoBuffers(int fd, uint32_t count);
    static int UninitOutputVideoBuffers(int fd);

    static int EnableCaptureStreaming(int fd, bool on);
    static int EnableOutputStreaming(int fd, bool on);
    static int EnqueBuffer(int fd, v4l2_buffer& buffer);
    static int DequeBuffer(int fd, v4l2_buffer& buffer);
    static int DequeEvent(int fd, v4l2_event& event);
    static int SubscribeEvent(int fd, uint32_t type);
    static int UnsubscribeEvent(int fd, uint32_t type);
    static int SendResponse(int fd, UvcReqData_t& response);
    // Only V4L2_CID_BRIGHTNESS (else -22, the device untouched); 0, -1 or -22.
    static int SetControl(int fd, int32_t value, uint32_t id);
    static int SetFormat(int fd, v4l2_format& format);
    // The rate in frames per second; the device is given its reciprocal as time per frame.
    static int SetFrameRate(int fd, const v4l2_fract& rate);
    static std::string GetFourCCStr(uint32_t fourcc);

private:
    static int OpenVideoDevice(const std::string& path, bool capture);
    static int ReqBufs(int fd, uint32_t type, uint32_t memory, uint32_t count, uint32_t& granted);
    static int EnableStreaming(int fd, uint32_t type, bool on, const char* which);
};
