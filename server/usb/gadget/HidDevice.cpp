#include "HidDevice.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "CThread.h"
#include "GadgetController.h"
#include "HidFunction.h"

namespace
{
constexpr unsigned DESCRIPTOR_BUFFER_SIZE = 4096;
constexpr int DESCRIPTOR_ATTEMPTS = 3;
constexpr uint32_t DESCRIPTOR_RETRY_MS = 100;
constexpr unsigned PROTOCOL_MOUSE = 2;
constexpr unsigned SUBCLASS_NONE = 0;

constexpr uint8_t ITEM_MASK = 0xFC;
constexpr uint8_t ITEM_REPORT_ID = 0x84;
constexpr uint8_t ITEM_REPORT_SIZE = 0x74;
constexpr uint8_t ITEM_REPORT_COUNT = 0x94;
constexpr uint8_t ITEM_INPUT = 0x80;
constexpr uint8_t ITEM_OUTPUT = 0x90;
constexpr uint8_t ITEM_FEATURE = 0xB0;

uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
}  // namespace

HidDevice::HidDevice(GadgetController& controller)
    : m_Controller(controller), m_Log(log4cpp::Category::getInstance("kvz.usbhiddevice"))
{
}

HidDevice::~HidDevice()
{
    ClearFunctions();
}

bool HidDevice::AddFunctions(const std::vector<UsbDeviceId_t>& devices)
{
    m_FunctionPaths.clear();
    for (const UsbDeviceId_t& device : devices)
        if (!BuildFunctions(device))
            return false;
    return true;
}

bool HidDevice::BuildFunctions(const UsbDeviceId_t& device)
{
    const std::vector<HidHost::Interface_t> interfaces = HidHost::Enumerate(device);
    if (interfaces.empty())
        return true;
    bool result = true;
    for (const HidHost::Interface_t& interface : interfaces)
    {
        unsigned char descriptor[DESCRIPTOR_BUFFER_SIZE];
        const unsigned descriptorSize =
            GetReportDescriptorFromPath(interface.path.c_str(), descriptor, sizeof(descriptor));
        const unsigned reportSize =
            GetReportSize(descriptor, static_cast<int>(descriptorSize), HID_REPORT_TYPE_INPUT);
        m_Log.debug("devPath:[%s] descriptorSize:[%d] RecordSize:[%d]", interface.path.c_str(),
                    static_cast<int>(descriptorSize), static_cast<int>(reportSize));
        if (descriptorSize == 0 || reportSize == 0)
            continue;
        unsigned protocol = 0;
        if (GetProtocol(interface, protocol) != 0)
        {
            m_Log.error("get hid protocol fail");
            continue;
        }
        char sink[32];
        std::snprintf(sink, sizeof(sink), "/dev/hidg%u", m_HidFunctionCount);
        usbg_f_hid_attrs attrs = {};
        attrs.protocol = protocol;
        attrs.report_desc.desc = reinterpret_cast<char*>(descriptor);
        attrs.report_desc.len = descriptorSize;
        attrs.report_length = reportSize;
        attrs.subclass = SUBCLASS_NONE;
        std::string instance;
        const UsbDeviceType_e code = protocol == PROTOCOL_MOUSE ? USB_DEVICE_TYPE_MOUSE : USB_DEVICE_TYPE_KEYBOARD;
        if (m_Controller.AddFunction(&attrs, UsbGadget::FUNCTION_HID, device, instance, code) < 0)
        {
            m_Log.error("add hid function failed");
            result = false;
            break;
        }
        m_FunctionPaths.push_back({interface.path, sink});
        ++m_HidFunctionCount;
    }
    m_Log.debug("hidCount:[%d] funcSize:[%d]", static_cast<int>(interfaces.size()),
                static_cast<int>(m_HidFunctionCount));
    return result;
}

bool HidDevice::EnableFunctions()
{
    for (const UsbFunctionPath_t& path : m_FunctionPaths)
    {
        auto function = std::make_shared<HidFunction>(path.sink, path.source);
        m_Functions.push_back(function);
        if (!function->Enable())
            return false;
    }
    return true;
}

void HidDevice::ClearFunctions()
{
    // Each relay may be in a read of up to a second: all are asked first, then each is waited for.
    for (const std::shared_ptr<HidFunction>& function : m_Functions)
        function->RequestStop();
    for (const std::shared_ptr<HidFunction>& function : m_Functions)
        function->Disable();
    m_Functions.clear();
    m_HidFunctionCount = 0;
}

unsigned HidDevice::GetReportSize(const unsigned char* descriptor, int length, HidReportType_e type)
{
    if (type < HID_REPORT_TYPE_INPUT || type > HID_REPORT_TYPE_FEATURE || descriptor == nullptr || length <= 0)
        return 0;
    uint64_t totals[3] = {0, 0, 0};
    uint64_t reportSize = 0;
    uint64_t reportCount = 0;
    bool reportIdPending = false;
    unsigned reportIdSize = 0;
    const size_t end = static_cast<size_t>(length);
    size_t at = 0;
    while (at < end)
    {
        const uint8_t prefix = descriptor[at];
        const unsigned dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (dataSize > end - at - 1)
            break;
        uint32_t value = 0;
        for (unsigned i = 0; i < dataSize; ++i)
            value |= static_cast<uint32_t>(descriptor[at + 1 + i]) << (8 * i);
        at += 1 + dataSize;
        int kind = 0;
        switch (prefix & ITEM_MASK)
        {
            case ITEM_REPORT_ID:
                reportIdPending = true;
                reportIdSize = dataSize;
                continue;
            case ITEM_REPORT_SIZE:
                reportSize = value;
                continue;
            case ITEM_REPORT_COUNT:
                reportCount = value;
                continue;
            case ITEM_INPUT:
                kind = HID_REPORT_TYPE_INPUT;
                break;
            case ITEM_OUTPUT:
                kind = HID_REPORT_TYPE_OUTPUT;
                break;
            case ITEM_FEATURE:
                kind = HID_REPORT_TYPE_FEATURE;
                break;
            default:
                continue;
        }
        uint64_t& total = totals[kind - 1];
        total = SaturatingAdd(total, reportSize * reportCount);
        if (reportIdPending)
        {
            total = SaturatingAdd(total, 8u * reportIdSize);
            log4cpp::Category::getInstance("kvz.usbhiddevice")
                .debug(" reportType:[%d] reportIdByteSize:[%d]", kind, static_cast<int>(reportIdSize));
            reportIdPending = false;
        }
    }
    const uint64_t bits = totals[type - 1];
    const uint64_t bytes = bits / 8 + (bits % 8 != 0 ? 1 : 0);
    return static_cast<unsigned>(std::min<uint64_t>(bytes, UINT_MAX));
}

int HidDevice::GetProtocol(const HidHost::Interface_t& interface, unsigned& protocol)
{
    std::string error;
    if (HidHost::ReadProtocol({interface.vendorId, interface.productId}, protocol, error) != 0)
    {
        m_Log.error("%s", error.c_str());
        return -1;
    }
    m_Log.debug("get protocol:[%d]", static_cast<int>(protocol));
    return 0;
}

unsigned HidDevice::GetReportDescriptorFromPath(const char* path, unsigned char* buffer, unsigned size)
{
    HidHost::CSource source;
    if (!source.Open(path))
    {
        m_Log.error(" unopen device by path: %s", path);
        return 0;
    }
    m_Log.debug(" open device by path: %s", path);
    int length = -1;
    for (int attempt = 0; attempt < DESCRIPTOR_ATTEMPTS; ++attempt)
    {
        length = HidHost::ReadReportDescriptor(path, buffer, size);
        if (length >= 0)
            break;
        m_Log.error("error getting: %s", source.Error().c_str());
        QW::CThread::Sleep(DESCRIPTOR_RETRY_MS);
    }
    source.Close();
    return length > 0 ? static_cast<unsigned>(length) : 0;
}
