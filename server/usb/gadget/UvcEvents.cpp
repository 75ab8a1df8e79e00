#include "UvcEvents.h"

#include <endian.h>

#include <algorithm>
#include <cstring>

namespace
{
enum Request_e : uint8_t
{
    UVC_SET_CUR_REQ = 0x01,
    UVC_GET_CUR_REQ = 0x81,
    UVC_GET_MIN_REQ = 0x82,
    UVC_GET_MAX_REQ = 0x83,
    UVC_GET_RES_REQ = 0x84,
    UVC_GET_LEN_REQ = 0x85,
    UVC_GET_INFO_REQ = 0x86,
    UVC_GET_DEF_REQ = 0x87,
};

constexpr uint8_t ENTITY_INTERFACE = 0;
constexpr uint8_t ENTITY_CAMERA_TERMINAL = 1;
constexpr uint8_t ENTITY_PROCESSING_UNIT = 2;
constexpr uint8_t SELECTOR_REQUEST_ERROR_CODE = 2;  // on the interface
constexpr uint8_t SELECTOR_AE_MODE = 2;             // on the camera terminal
constexpr uint8_t SELECTOR_BRIGHTNESS = 2;          // on the processing unit
constexpr uint8_t SELECTOR_PROBE = 1;
constexpr uint8_t SELECTOR_COMMIT = 2;
constexpr uint8_t AE_MODE_AUTO = 0x02;
constexpr uint8_t INFO_GET_SET = 0x03;
constexpr uint8_t ERROR_INVALID_CONTROL = 6;
constexpr uint8_t ERROR_INVALID_REQUEST = 7;
constexpr int32_t CONTROL_SIZE = sizeof(uvc_streaming_control);                      // 34
constexpr int32_t MAX_RESPONSE = sizeof(static_cast<UvcReqData_t*>(nullptr)->data);  // 60
constexpr uint32_t INTERVAL_UNITS_PER_SECOND = 10000000;

static_assert(CONTROL_SIZE == 34, "a UVC 1.1 probe and commit block is 34 bytes");

void Answer(UvcReqData_t* response, int32_t length, const void* data = nullptr)
{
    length = std::min(length, MAX_RESPONSE);
    std::memset(response->data, 0, sizeof(response->data));
    if (data != nullptr)
        std::memcpy(response->data, data, static_cast<size_t>(length));
    response->length = length;
}

void Answer16(UvcReqData_t* response, uint16_t value)
{
    const uint16_t little = htole16(value);
    Answer(response, 2, &little);
}

void Answer8(UvcReqData_t* response, uint8_t value)
{
    Answer(response, 1, &value);
}

void Stall(UvcReqData_t* response)
{
    std::memset(response->data, 0, sizeof(response->data));
    response->length = UvcEvents::STALL_LENGTH;
}

// The index the computer sent (1-based), limited to the last entry: 0 and every index beyond the
// count select the last one.
size_t Limited(uint8_t oneBased, size_t count)
{
    return std::min(static_cast<size_t>(static_cast<unsigned>(static_cast<int>(oneBased) - 1)), count - 1);
}
}  // namespace

UvcEvents::UvcEvents() : m_Log(log4cpp::Category::getInstance("kvz.usbuvcevents")) {}

void UvcEvents::Initialize(int captureFd, int outputFd, const UvcFunctionParam_t& param)
{
    m_CaptureFd = captureFd;
    m_OutputFd = outputFd;
    m_Formats = param.formats;
    m_ControlInterface = param.controlInterface;
    m_StreamingInterface = param.streamingInterface;
    for (const uint32_t type : EVENT_TYPES)
        UvcV4l2Ops::SubscribeEvent(m_OutputFd, type);
    FillControl(&m_Probe, 0, 0);
    FillControl(&m_Commit, 0, 0);
}

void UvcEvents::Uninitialize()
{
    for (const uint32_t type : EVENT_TYPES)
        UvcV4l2Ops::UnsubscribeEvent(m_OutputFd, type);
}

void UvcEvents::ProcessSinkEvents()
{
    v4l2_event event;
    if (UvcV4l2Ops::DequeEvent(m_OutputFd, event) < 0)
        return;
    UvcReqData_t response;
    Stall(&response);
    uvc_event uvc;
    static_assert(sizeof(uvc) <= sizeof(event.u.data), "a UVC event fits the V4L2 event's data");
    std::memcpy(&uvc, event.u.data, sizeof(uvc));
    switch (event.type)
    {
        case UVC_EVENT_CONNECT:
            m_Log.debug("ProcessSinkEvents(): Connect event");
            return;
        case UVC_EVENT_DISCONNECT:
            m_Log.debug("ProcessSinkEvents(): Disconnect event");
            m_ShutdownRequest = true;
            return;
        case UVC_EVENT_STREAMON:
            m_Log.debug("ProcessSinkEvents(): Start streaming request from host");
            m_StartRequest = true;
            return;
        case UVC_EVENT_STREAMOFF:
            m_Log.debug("ProcessSinkEvents(): Stop streaming request from host");
            m_StopRequest = true;
            return;
        case UVC_EVENT_SETUP:
            ProcessSetupEvents(&uvc.req, &response);
            UvcV4l2Ops::SendResponse(m_OutputFd, response);
            return;
        case UVC_EVENT_DATA:
            ProcessDataEvents(&uvc.data);
            return;
        default:
            UvcV4l2Ops::SendResponse(m_OutputFd, response);
            return;
    }
}

void UvcEvents::ProcessSetupEvents(usb_ctrlrequest* request, UvcReqData_t* response)
{
    m_PendingSelector = 0;
    // Standard and vendor requests keep the stall.
    if ((request->bRequestType & USB_TYPE_MASK) == USB_TYPE_CLASS)
        ProcessClass(request, response);
}

void UvcEvents::ProcessClass(usb_ctrlrequest* request, UvcReqData_t* response)
{
    if ((request->bRequestType & USB_RECIP_MASK) != USB_RECIP_INTERFACE)
        return;
    const uint16_t value = le16toh(request->wValue);
    const uint16_t index = le16toh(request->wIndex);
    const uint16_t length = le16toh(request->wLength);
    const uint8_t interface = index & 0xff;
    if (interface == m_ControlInterface)
        ProcessControl(request->bRequest, value >> 8, index >> 8, length & 0xff, response);
    else if (interface == m_StreamingInterface)
        ProcessStreaming(request->bRequest, value >> 8, response);
}

void UvcEvents::ProcessControl(uint8_t bRequest, uint8_t selector, uint8_t entity, uint8_t length,
                               UvcReqData_t* response)
{
    m_Log.debug("ProcessControl(): control request (req %02x cs %02x)", bRequest, selector);
    switch (entity)
    {
        case ENTITY_INTERFACE:
            if (selector == SELECTOR_REQUEST_ERROR_CODE)
            {
                Answer8(response, m_RequestErrorCode);
                return;
            }
            break;
        case ENTITY_CAMERA_TERMINAL:
            if (selector != SELECTOR_AE_MODE)
                break;
            AnswerFrom(bRequest,
                       {{UVC_SET_CUR_REQ, 1, 0x01},
                        {UVC_GET_CUR_REQ, 1, AE_MODE_AUTO},
                        {UVC_GET_RES_REQ, 1, AE_MODE_AUTO},
                        {UVC_GET_DEF_REQ, 1, AE_MODE_AUTO},
                        {UVC_GET_INFO_REQ, 1, INFO_GET_SET}},
                       response);
            return;
        case ENTITY_PROCESSING_UNIT:
            if (selector != SELECTOR_BRIGHTNESS)
                break;
            // A SET_CUR is answered with as many zero bytes as the computer sends.
            AnswerFrom(bRequest,
                       {{UVC_SET_CUR_REQ, length, 0},
                        {UVC_GET_CUR_REQ, 2, m_Brightness},
                        {UVC_GET_MIN_REQ, 2, PU_BRIGHTNESS_MIN},
                        {UVC_GET_MAX_REQ, 2, PU_BRIGHTNESS_MAX},
                        {UVC_GET_RES_REQ, 2, PU_BRIGHTNESS_STEP},
                        {UVC_GET_DEF_REQ, 2, PU_BRIGHTNESS_DEFAULT},
                        {UVC_GET_INFO_REQ, 1, INFO_GET_SET}},
                       response);
            return;
        default:
            break;
    }
    Stall(response);
    m_RequestErrorCode = ERROR_INVALID_CONTROL;
}

void UvcEvents::AnswerFrom(uint8_t bRequest, std::initializer_list<ControlAnswer_t> answers,
                           UvcReqData_t* response)
{
    for (const ControlAnswer_t& answer : answers)
    {
        if (answer.request != bRequest)
            continue;
        m_RequestErrorCode = 0;
        if (answer.length == 2)
            Answer16(response, answer.value);
        else if (answer.length == 1)
            Answer8(response, static_cast<uint8_t>(answer.value));
        else
            Answer(response, answer.length);
        return;
    }
    Stall(response);
    m_RequestErrorCode = ERROR_INVALID_REQUEST;
}

void UvcEvents::ProcessStreaming(uint8_t bRequest, uint8_t selector, UvcReqData_t* response)
{
    m_Log.debug("ProcessStreaming(): streaming request (req %02x cs %02x)", bRequest, selector);
    if (selector != SELECTOR_PROBE && selector != SELECTOR_COMMIT)
        return;
    uvc_streaming_control block{};
    switch (bRequest)
    {
        case UVC_SET_CUR_REQ:
            m_PendingSelector = selector;
            Answer(response, CONTROL_SIZE);
            return;
        case UVC_GET_CUR_REQ:
            Answer(response, CONTROL_SIZE, selector == SELECTOR_PROBE ? &m_Probe : &m_Commit);
            return;
        case UVC_GET_MIN_REQ:
        case UVC_GET_DEF_REQ:
            FillControl(&block, 0, 0);
            Answer(response, CONTROL_SIZE, &block);
            return;
        case UVC_GET_MAX_REQ:
            FillControl(&block, -1, -1);
            Answer(response, CONTROL_SIZE, &block);
            return;
        case UVC_GET_LEN_REQ:
            Answer16(response, CONTROL_SIZE);
            return;
        case UVC_GET_INFO_REQ:
            Answer8(response, INFO_GET_SET);
            return;
        default:
            Answer(response, CONTROL_SIZE);
            return;
    }
}

void UvcEvents::FillControl(uvc_streaming_control* control, int frame, int format)
{
    const int formats = static_cast<int>(m_Formats.size());
    if (format < 0)
        format += formats;
    if (format < 0 || format >= formats)
        return;
    const UvcStreamFormatInfo_t& chosenFormat = m_Formats[format];
    const int frames = static_cast<int>(chosenFormat.frames.size());
    if (frame < 0)
        frame += frames;
    if (frame < 0 || frame >= frames)
        return;
    const UvcStreamFrameInfo_t& chosenFrame = chosenFormat.frames[frame];
    std::memset(control, 0, sizeof(*control));
    control->bmHint = htole16(1);
    control->bFormatIndex = static_cast<uint8_t>(format + 1);
    control->bFrameIndex = static_cast<uint8_t>(frame + 1);
    control->dwFrameInterval = htole32(chosenFrame.intervals.empty() ? 0 : chosenFrame.intervals.front());
    control->dwMaxVideoFrameSize = htole32(chosenFrame.width * chosenFrame.height * 2);
    control->dwMaxPayloadTransferSize = htole32(1024);
    control->bmFramingInfo = 3;
    control->bPreferedVersion = 1;
    control->bMaxVersion = 1;
}

int UvcEvents::ProcessDataEvents(UvcReqData_t* data)
{
    uvc_streaming_control* target = nullptr;
    if (m_PendingSelector == SELECTOR_PROBE)
    {
        m_Log.debug("ProcessDataEvents(): setting probe control, length = %d", data->length);
        target = &m_Probe;
    }
    else if (m_PendingSelector == SELECTOR_COMMIT)
    {
        m_Log.debug("ProcessDataEvents(): setting commit control, length = %d", data->length);
        target = &m_Commit;
    }
    else
    {
        m_Log.error("ProcessDataEvents(): setting unknown control, length = %d", data->length);
        // Only the bytes the computer sent count towards the value.
        uint8_t bytes[4] = {};
        std::memcpy(bytes, data->data, static_cast<size_t>(std::clamp(data->length, 0, 4)));
        const uint32_t value =
            bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
        if (value > PU_BRIGHTNESS_MAX)
            return 0;
        return ProcessControlData(SELECTOR_BRIGHTNESS, ENTITY_PROCESSING_UNIT, data);
    }
    // At most one block is taken from the data; what the computer did not send reads as zero.
    uvc_streaming_control host{};
    std::memcpy(&host, data->data, static_cast<size_t>(std::clamp(data->length, 0, CONTROL_SIZE)));
    if (m_Formats.empty())
    {
        m_Log.error("ProcessDataEvents(): no format to set");
        return 0;
    }
    const size_t formatIndex = Limited(host.bFormatIndex, m_Formats.size());
    const UvcStreamFormatInfo_t& format = m_Formats[formatIndex];
    if (format.frames.empty())
    {
        m_Log.error("ProcessDataEvents(): format %zu has no frame", formatIndex + 1);
        return 0;
    }
    const size_t frameIndex = Limited(host.bFrameIndex, format.frames.size());
    const UvcStreamFrameInfo_t& frame = format.frames[frameIndex];
    uint32_t interval = le32toh(host.dwFrameInterval);
    if (std::find(frame.intervals.begin(), frame.intervals.end(), interval) == frame.intervals.end())
        interval = frame.intervals.empty() ? 0 : frame.intervals.front();
    target->bFormatIndex = static_cast<uint8_t>(formatIndex + 1);
    target->bFrameIndex = static_cast<uint8_t>(frameIndex + 1);
    target->dwFrameInterval = htole32(interval);
    target->dwMaxVideoFrameSize = htole32(frame.width * frame.height * 2);
    if (target == &m_Commit)
        ConfigureCamera(format, frame, interval);
    return 0;
}

void UvcEvents::ConfigureCamera(const UvcStreamFormatInfo_t& format, const UvcStreamFrameInfo_t& frame,
                                uint32_t interval)
{
    v4l2_format v4l2Format{};
    v4l2Format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    v4l2Format.fmt.pix.width = frame.width;
    v4l2Format.fmt.pix.height = frame.height;
    v4l2Format.fmt.pix.pixelformat = format.fourcc;
    v4l2Format.fmt.pix.field = V4L2_FIELD_ANY;
    if (format.fourcc == V4L2_PIX_FMT_MJPEG)
        v4l2Format.fmt.pix.sizeimage = frame.width * frame.height * 2;
    UvcV4l2Ops::SetFormat(m_CaptureFd, v4l2Format);
    // An interval of 0 gives no rate to set.
    if (interval == 0)
        return;
    v4l2_fract rate{};
    rate.numerator = INTERVAL_UNITS_PER_SECOND;
    rate.denominator = interval;
    UvcV4l2Ops::SetFrameRate(m_CaptureFd, rate);
}

int UvcEvents::ProcessControlData(uint8_t selector, uint8_t entity, UvcReqData_t* data)
{
    if (selector == SELECTOR_BRIGHTNESS && entity == ENTITY_PROCESSING_UNIT)
    {
        if (data->length == 2)
        {
            m_Brightness = static_cast<uint16_t>(data->data[0] | data->data[1] << 8);
            UvcV4l2Ops::SetControl(m_CaptureFd, m_Brightness, V4L2_CID_BRIGHTNESS);
        }
        else
            m_Log.error("ProcessControlData(): brightness ctrl length %d error, sholud be 2", data->length);
    }
    m_Log.error("ProcessControlData(): Control Request data phase (cs %02x entity %02x)", selector, entity);
    return 0;
}
