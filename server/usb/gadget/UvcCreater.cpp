#include "UvcCreater.h"

#include <cstdio>

#include "CThread.h"
#include "GadgetController.h"
#include "Path.h"
#include "UsbSysfsTree.h"
#include "UvcV4l2Ops.h"
#include "VideoNodeList.h"

namespace
{
constexpr uint32_t STREAMING_MAXBURST = 10;
constexpr uint32_t STREAMING_MAXPACKET = 3072;
constexpr uint32_t STREAMING_INTERVAL = 1;
}  // namespace

UvcCreater::UvcCreater(const UsbDeviceId_t& device, GadgetController& controller)
    : m_DeviceId(device), m_Controller(controller), m_Log(log4cpp::Category::getInstance("kvz.usbuvccreater"))
{
}

UsbGadget::UvcAttrs_t UvcCreater::BuildAttributes(const std::vector<UvcParse::FormatDesc_t>& formats)
{
    UsbGadget::UvcAttrs_t attrs;
    attrs.streaming.maxburst = STREAMING_MAXBURST;
    attrs.streaming.maxpacket = STREAMING_MAXPACKET;
    attrs.streaming.interval = STREAMING_INTERVAL;
    for (const UvcParse::FormatDesc_t& format : formats)
    {
        UsbGadget::UvcFormatAttrs_t formatAttrs;
        formatAttrs.bmaControls = 0;
        formatAttrs.bFormatIndex = format.bFormatIndex;
        formatAttrs.bDefaultFrameIndex = format.bDefaultFrameIndex;
        formatAttrs.bAspectRatioX = format.bAspectRatioX;
        formatAttrs.bAspectRatioY = format.bAspectRatioY;
        formatAttrs.bmInterlaceFlags = format.bmInterlaceFlags;
        // A frame-based format (H.264 and the like) is declared as MJPEG.
        formatAttrs.format = format.bDescriptorSubtype == UvcParse::VS_FORMAT_UNCOMPRESSED
                                 ? UVC_STREAM_FORMAT_UNCOMPRESSED
                                 : UVC_STREAM_FORMAT_MJPEG;
        for (const UvcParse::FrameDesc_t& frame : format.frames)
        {
            UsbGadget::UvcFrameAttrs_t frameAttrs;
            frameAttrs.bFrameIndex = frame.bFrameIndex;
            frameAttrs.bmCapabilities = frame.bmCapabilities;
            frameAttrs.dwMinBitRate = frame.dwMinBitRate;
            frameAttrs.dwMaxBitRate = frame.dwMaxBitRate;
            frameAttrs.dwMaxVideoFrameBufferSize = frame.dwMaxVideoFrameBufferSize;
            frameAttrs.dwDefaultFrameInterval = frame.dwDefaultFrameInterval;
            // A continuous range is offered as its default interval.
            frameAttrs.dwFrameInterval = frame.bFrameIntervalType == 0
                                             ? std::vector<uint32_t>{frame.dwDefaultFrameInterval}
                                             : frame.intervals;
            frameAttrs.wWidth = frame.wWidth;
            frameAttrs.wHeight = frame.wHeight;
            formatAttrs.frames.push_back(std::move(frameAttrs));
        }
        attrs.formats.push_back(std::move(formatAttrs));
    }
    return attrs;
}

int UvcCreater::ReadFormatsFromTree(std::vector<UvcParse::FormatDesc_t>& formats)
{
    const std::string entry = UsbSysfsTree::FindDevice(m_DeviceId);
    if (entry.empty())
    {
        m_Log.error("AddUvcFunctions(): uvc_find_device failed: %s", uvc_strerror(UVC_ERROR_NO_DEVICE));
        return UVC_ERROR_NO_DEVICE;
    }
    std::string descriptors;
    if (!UsbSysfsTree::ReadAttribute(entry, "descriptors", descriptors))
    {
        m_Log.error("AddUvcFunctions(): uvc_open failed: %s", uvc_strerror(UVC_ERROR_IO));
        return UVC_ERROR_IO;
    }
    formats = UvcParse::ParseConfiguration(reinterpret_cast<const uint8_t*>(descriptors.data()),
                                           descriptors.size());
    return UVC_SUCCESS;
}

int UvcCreater::ReadFormats(std::vector<UvcParse::FormatDesc_t>& formats)
{
    if (!QW::Path::IsBoardRoot())
        return ReadFormatsFromTree(formats);
    uvc_context_t* context = nullptr;
    uvc_error_t result = uvc_init(&context, nullptr);
    if (result < 0)
    {
        m_Log.error("AddUvcFunctions(): uvc_init failed: %s", uvc_strerror(result));
        return result;
    }
    uvc_device_t* device = nullptr;
    result = uvc_find_device(context, &device, m_DeviceId.vendorId, m_DeviceId.productId, nullptr);
    if (result < 0)
    {
        m_Log.error("AddUvcFunctions(): uvc_find_device failed: %s", uvc_strerror(result));
        uvc_exit(context);
        return result;
    }
    uvc_parse_handle_t* handle = nullptr;
    result = uvc_parse_open(device, &handle);
    if (result < 0)
        m_Log.error("AddUvcFunctions(): uvc_open failed: %s", uvc_strerror(result));
    else
    {
        formats = uvc_parse_get_format_descs(handle);
        uvc_parse_close(handle);
    }
    uvc_unref_device(device);
    uvc_exit(context);
    return result;
}

int UvcCreater::AddUvcFunctions()
{
    std::vector<UvcParse::FormatDesc_t> formats;
    const int read = ReadFormats(formats);
    if (read < 0)
        return read;
    const UsbGadget::UvcAttrs_t attrs = BuildAttributes(formats);
    std::string instance;
    const int result = m_Controller.AddFunction(&attrs, UsbGadget::FUNCTION_UVC, m_DeviceId, instance,
                                                USB_DEVICE_TYPE_VIDEO);
    if (result < 0)
    {
        m_Log.error("AddUvcFunctions(): add uvc function failed");
        return result;
    }
    m_FunctionId = std::string(UsbGadget::FunctionTypeName(UsbGadget::FUNCTION_UVC)) + "." + instance;
    return 0;
}

bool UvcCreater::GetUvcFunctionId(std::string& id)
{
    id = m_FunctionId;
    return true;
}

bool UvcCreater::GetUvcFunctionPath(UsbFunctionPath_t& path)
{
    if (m_StreamPath.source.empty() || m_StreamPath.sink.empty())
    {
        int failed = 0;
        while (!LookupSourceAndSinkDevices())
        {
            if (++failed == LOOKUP_TIMES)
            {
                m_Log.error("GetUvcFunctionPath(): Setup stream path failed");
                return false;
            }
            QW::CThread::Sleep(LOOKUP_INTERVAL_MS);
        }
        m_Log.debug("GetUvcFunctionPath(): Have tried %d times to lookup the video devices", failed);
    }
    path = m_StreamPath;
    m_Log.debug("GetUvcFunctionPath(): Will setup a video stream path from %s to %s", path.source.c_str(),
                path.sink.c_str());
    return true;
}

bool UvcCreater::LookupSourceAndSinkDevices()
{
    std::vector<VideoNodeList::Node_t> nodes;
    switch (VideoNodeList::List(nodes))
    {
        case VideoNodeList::LIST_NO_CONTEXT:
            m_Log.error("LookupSourceAndSinkDevices(): Create pUdevCtx context failed");
            return false;
        case VideoNodeList::LIST_NO_ENUMERATE:
            m_Log.error("LookupSourceAndSinkDevices(): Create pUdevEnumerate context failed");
            return false;
        case VideoNodeList::LIST_OK:
            break;
    }
    if (nodes.empty())
    {
        m_Log.error("LookupSourceAndSinkDevices(): Failed to get device list.\n");
        return false;
    }
    for (const VideoNodeList::Node_t& node : nodes)
    {
        if (!m_StreamPath.source.empty() && !m_StreamPath.sink.empty())
            break;
        if (m_StreamPath.sink.empty() && node.hasFunctionName && node.functionName == m_FunctionId &&
            !m_FunctionId.empty())
        {
            m_StreamPath.sink = node.devnode;
            m_Log.debug("LookupSourceAndSinkDevices(): Found output video device %s with function %s",
                        node.devnode.c_str(), m_FunctionId.c_str());
            continue;
        }
        if (!m_StreamPath.source.empty() || !node.hasModalias)
            continue;
        unsigned short vendor = 0;
        unsigned short product = 0;
        char next = 0;
        if (std::sscanf(node.modalias.c_str(), "usb:v%4hxp%4hx%c", &vendor, &product, &next) != 3 ||
            vendor != m_DeviceId.vendorId || product != m_DeviceId.productId || next != 'd')
            continue;
        if (UvcV4l2Ops::IsCaptureVideoDevice(node.devnode))
        {
            m_StreamPath.source = node.devnode;
            m_Log.debug("LookupSourceAndSinkDevices(): Found capture video device %s with id %04x:%04x",
                        node.devnode.c_str(), vendor, product);
        }
        else
            m_Log.debug("LookupSourceAndSinkDevices(): Found non-capture  device %s with id %04x:%04x",
                        node.devnode.c_str(), vendor, product);
    }
    return !m_StreamPath.source.empty() && !m_StreamPath.sink.empty();
}
