#include "UvcDevice.h"

#include "UvcCreater.h"
#include "UvcFunction.h"

UvcDevice::UvcDevice(GadgetController& controller)
    : m_Controller(controller), m_Log(log4cpp::Category::getInstance("kvz.usbuvcdevice"))
{
}

UvcDevice::~UvcDevice()
{
    m_Functions.clear();
    m_Creaters.clear();
}

bool UvcDevice::AddFunctions(const std::vector<UsbDeviceId_t>& devices)
{
    m_Creaters.clear();
    for (const UsbDeviceId_t& device : devices)
    {
        auto creater = std::make_shared<UvcCreater>(device, m_Controller);
        if (creater->AddUvcFunctions() != 0)
        {
            m_Log.error("AddFunctions(): no UVC function for %04x:%04x", device.vendorId, device.productId);
            return false;
        }
        m_Creaters.push_back(std::move(creater));
    }
    return true;
}

bool UvcDevice::EnableFunctions()
{
    for (const std::shared_ptr<UvcCreater>& creater : m_Creaters)
    {
        UsbFunctionPath_t path;
        std::string id;
        creater->GetUvcFunctionPath(path);
        creater->GetUvcFunctionId(id);
        auto function = std::make_shared<UvcFunction>(path);
        if (!function->Initialize(id) || !function->EnableStream())
            return false;
        m_Functions.push_back(std::move(function));
    }
    return true;
}

void UvcDevice::ClearFunctions()
{
    for (const std::shared_ptr<UvcFunction>& function : m_Functions)
    {
        function->DisableStream();
        function->Uninitialize();
    }
    m_Functions.clear();
}
