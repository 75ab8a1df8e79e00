#include "GadgetController.h"

#include <sys/stat.h>

#include <cstdio>

#include "Path.h"
#include "UsbKernelModules.h"

namespace
{
constexpr uint16_t BCD_USB = 0x0200;
constexpr uint8_t DEVICE_CLASS_MISCELLANEOUS = 0xEF;
constexpr uint8_t DEVICE_SUBCLASS = 0x02;
constexpr uint8_t DEVICE_PROTOCOL_INTERFACE_ASSOCIATION = 0x01;
constexpr uint8_t MAX_PACKET_SIZE_0 = 64;
constexpr uint16_t BCD_DEVICE = 0x0001;
constexpr int CONFIG_ID = 1;
constexpr const char* CONFIG_LABEL = "one";
constexpr uint8_t CONFIG_SELF_POWERED = 0xC0;
constexpr uint8_t CONFIG_MAX_POWER = 50;
constexpr const char* PRODUCT_PREFIX = "Transceiver-";
constexpr int PRODUCT_CODE_BITS = 3;
constexpr size_t MAX_INSTANCE_NAME = 31;
}  // namespace

GadgetController::GadgetController() : m_Log(log4cpp::Category::getInstance("kvz.usbgdgtctrl"))
{
    InitKernelModules();
}

GadgetController::~GadgetController()
{
    UninitKernelModules();
}

void GadgetController::LogFailure(const std::string& what, int result)
{
    m_Log.error("%s: %s : %s", what.c_str(), UsbGadget::ErrorName(result), UsbGadget::ErrorText(result));
}

void GadgetController::SetUnitModel(const std::string& model)
{
    m_UnitModel = model;
}

void GadgetController::InitKernelModules()
{
    for (const char* line : {"modprobe libcomposite", "modprobe usb_f_hid", "modprobe usb_f_uvc"})
        RunModuleLine(line, m_Log);
    m_Log.debug("Load modules for USB gadget done");
}

void GadgetController::UninitKernelModules()
{
    for (const char* line : {"modprobe -r usb_f_uvc", "modprobe -r usb_f_hid", "modprobe -r libcomposite"})
        RunModuleLine(line, m_Log);
    m_Log.debug("Unload modules for USB gadget done");
}

int GadgetController::CreateGadget()
{
    std::string product = PRODUCT_PREFIX + m_UnitModel;
    std::string manufacturer = MANUFACTURER;
    std::string serial = SERIAL_NO;
    std::string configuration = CONFIG_NAME;

    int result = UsbGadget::CState::Init(CONFIGFS_DIR, m_State);
    if (result != 0)
    {
        LogFailure("usbg_init(create) failed", result);
        return result;
    }
    const usbg_gadget_attrs attrs = {BCD_USB,           DEVICE_CLASS_MISCELLANEOUS,
                                     DEVICE_SUBCLASS,   DEVICE_PROTOCOL_INTERFACE_ASSOCIATION,
                                     MAX_PACKET_SIZE_0, VENDOR_ID,
                                     0x0000,            BCD_DEVICE};
    const usbg_gadget_strs strs = {manufacturer.data(), product.data(), serial.data()};
    result = m_State->CreateGadget(CONFIGFS_USB_GADGET_NAME, attrs, strs);
    if (result != 0)
    {
        LogFailure("Create gadget failed", result);
        return result;
    }
    const usbg_config_attrs configAttrs = {CONFIG_SELF_POWERED, CONFIG_MAX_POWER};
    const usbg_config_strs configStrs = {configuration.data()};
    result = m_State->CreateConfig(CONFIG_ID, CONFIG_LABEL, configAttrs, configStrs);
    if (result != 0)
    {
        LogFailure("Create config failed", result);
        return result;
    }
    m_Log.debug("Create USB gadget successful");
    return 0;
}

int GadgetController::AddFunction(const void* attrs, UsbGadget::FunctionType_e type, const UsbDeviceId_t& device,
                                  std::string& instance, UsbDeviceType_e code)
{
    const int number = m_FunctionCount++;
    char name[MAX_INSTANCE_NAME + 1];
    std::snprintf(name, sizeof(name), "%04x_%04x_%d", device.vendorId, device.productId, number);
    if (!m_State)
    {
        // No gadget was created since the last binding or removal.
        const int result = USBG_ERROR_INVALID_PARAM;
        LogFailure(std::string("Create function ") + name + " failed", result);
        return result;
    }
    int result = m_State->CreateFunction(type, name, attrs);
    if (result != 0)
    {
        LogFailure(std::string("Create function ") + name + " failed", result);
        return result;
    }
    result = m_State->AddConfigFunction(name, type, name);
    if (result != 0)
    {
        LogFailure(std::string("Add function ") + name + " failed", result);
        return result;
    }
    m_ProductId = static_cast<uint16_t>((m_ProductId << PRODUCT_CODE_BITS) | code);
    instance = name;
    m_Log.debug("Add function %s successful", name);
    return 0;
}

int GadgetController::EnableGadget()
{
    if (!m_State)
    {
        const int result = USBG_ERROR_INVALID_PARAM;
        LogFailure("Enable gadget failed", result);
        return result;
    }
    int result = m_State->SetProductId(m_ProductId);
    if (result != 0)
        LogFailure("Set productId failed", result);
    result = m_State->SetVendorId(m_VendorId);
    if (result != 0)
        LogFailure("Set vendorId failed", result);
    result = m_State->EnableGadget();
    if (result != 0)
    {
        LogFailure("Enable gadget failed", result);
    }
    else
    {
        m_Log.debug("Enable USB gadget successful");
        m_Log.debug("Now there are %d functions on the gadget", m_FunctionCount);
    }
    m_State.reset();
    return result;
}

int GadgetController::RemoveGadget()
{
    struct stat info{};
    const std::string path = QW::Path::Resolve(CONFIGFS_USB_GADGET_PATH);
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return 0;
    int result = UsbGadget::CState::Init(CONFIGFS_DIR, m_State);
    if (result != 0)
    {
        LogFailure("usbg_init(remove) failed", result);
        m_State.reset();
        return result;
    }
    if (!m_State->TakeFirstGadget())
    {
        m_Log.debug("There is no gadget");
        m_State.reset();
        return 0;
    }
    if (m_State->IsGadgetBound())
    {
        result = m_State->DisableGadget();
        if (result != 0)
        {
            LogFailure("Disable UDC failed", result);
            m_State.reset();
            return result;
        }
    }
    result = m_State->RemoveGadget();
    m_State.reset();
    if (result != 0)
    {
        LogFailure("Remove gadget failed", result);
        return result;
    }
    m_Log.debug("Remove USB gadget successful");
    m_FunctionCount = 0;
    m_VendorId = VENDOR_ID;
    m_ProductId = 0;
    return 0;
}

void GadgetController::ResetGadget()
{
    RemoveGadget();
    UninitKernelModules();
    InitKernelModules();
}
