#include "UsbGadget.h"

#include <filesystem>
#include <system_error>

#include "ConfigfsWriter.h"
#include "Path.h"

namespace UsbGadget
{
namespace
{
constexpr const char* USB_GADGET_DIR = "/usb_gadget";
}  // namespace

const char* FunctionTypeName(FunctionType_e type)
{
    switch (type)
    {
        case FUNCTION_HID:
            return "hid";
        case FUNCTION_UVC:
            return "uvc";
        case FUNCTION_UAC1:
            return "uac1";
    }
    return "";
}

int CState::Init(const std::string& configfsDir, std::unique_ptr<CState>& state)
{
    state.reset();
    const std::string dir = QW::Path::Resolve(configfsDir);
    if (dir.empty())
        return USBG_ERROR_INVALID_PARAM;
    if (!ConfigfsWriter::IsConfigfs(dir))
    {
        // The tree the kernel would show: "usb_gadget" is there as soon as libcomposite is.
        std::error_code error;
        std::filesystem::create_directories(dir + USB_GADGET_DIR, error);
        if (error)
            return ConfigfsWriter::ErrorOf(error.value());
        state.reset(new CState(dir, nullptr));
        return USBG_SUCCESS;
    }
    for (const std::string& gadget : ConfigfsWriter::Gadgets(dir + USB_GADGET_DIR))
    {
        const int removed = ConfigfsWriter::RemoveOwnFunctions(gadget, true);
        if (removed != USBG_SUCCESS)
            return removed;
    }
    usbg_state* library = nullptr;
    const int result = usbg_init(dir.c_str(), &library);
    if (result != USBG_SUCCESS)
        return result;
    state.reset(new CState(dir, library));
    return USBG_SUCCESS;
}

CState::CState(std::string configfsDir, usbg_state* library) : m_ConfigfsDir(std::move(configfsDir)), m_Library(library)
{
}

CState::~CState()
{
    if (m_Library != nullptr)
        usbg_cleanup(m_Library);
}

std::string CState::GadgetDir() const
{
    return m_ConfigfsDir + USB_GADGET_DIR + "/" + m_GadgetName;
}

int CState::NoGadget() const
{
    return m_GadgetName.empty() ? USBG_ERROR_INVALID_PARAM : USBG_SUCCESS;
}

int CState::CreateGadget(const std::string& name, const usbg_gadget_attrs& attrs, const usbg_gadget_strs& strs)
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return USBG_ERROR_INVALID_PARAM;
    int result = USBG_SUCCESS;
    if (m_Library != nullptr)
    {
        usbg_gadget* gadget = nullptr;
        result = usbg_create_gadget(m_Library, name.c_str(), &attrs, &strs, &gadget);
        m_Gadget = gadget;
    }
    else
    {
        result = ConfigfsWriter::MakeGadget(m_ConfigfsDir + USB_GADGET_DIR + "/" + name, attrs, strs, LANG_US_ENG);
    }
    if (result == USBG_SUCCESS || m_Gadget != nullptr)
        m_GadgetName = name;
    return result;
}

bool CState::TakeFirstGadget()
{
    if (m_Library != nullptr)
    {
        m_Gadget = usbg_get_first_gadget(m_Library);
        m_GadgetName = m_Gadget != nullptr ? usbg_get_gadget_name(m_Gadget) : "";
        return m_Gadget != nullptr;
    }
    const std::vector<std::string> gadgets = ConfigfsWriter::Gadgets(m_ConfigfsDir + USB_GADGET_DIR);
    m_GadgetName = gadgets.empty() ? "" : std::filesystem::path(gadgets.front()).filename().string();
    return !m_GadgetName.empty();
}

int CState::CreateConfig(int id, const std::string& label, const usbg_config_attrs& attrs,
                         const usbg_config_strs& strs)
{
    if (const int none = NoGadget(); none != USBG_SUCCESS)
        return none;
    if (label.empty() || label.find('/') != std::string::npos || label.find('.') != std::string::npos)
        return USBG_ERROR_INVALID_PARAM;
    int result = USBG_SUCCESS;
    if (m_Library != nullptr)
    {
        usbg_config* config = nullptr;
        result = usbg_create_config(m_Gadget, id, label.c_str(), &attrs, &strs, &config);
        m_Config = config;
    }
    else
    {
        result = ConfigfsWriter::MakeConfig(GadgetDir(), id, label, attrs, strs, LANG_US_ENG);
    }
    m_ConfigName = label + "." + std::to_string(id);
    return result;
}

int CState::CreateFunction(FunctionType_e type, const std::string& instance, const void* attrs)
{
    if (const int none = NoGadget(); none != USBG_SUCCESS)
        return none;
    if (m_Library != nullptr && type == FUNCTION_HID)
    {
        usbg_function* function = nullptr;
        // libusbgx 0.2.0 takes the record without const; it only reads it.
        const int result = usbg_create_function(m_Gadget, USBG_F_HID, instance.c_str(), const_cast<void*>(attrs), &function);
        if (result == USBG_SUCCESS)
            m_Functions[std::string(FunctionTypeName(type)) + "." + instance] = function;
        return result;
    }
    return ConfigfsWriter::MakeFunction(GadgetDir(), type, instance, attrs, m_Library != nullptr);
}

int CState::AddConfigFunction(const std::string& name, FunctionType_e type, const std::string& instance)
{
    if (const int none = NoGadget(); none != USBG_SUCCESS)
        return none;
    if (m_ConfigName.empty())
        return USBG_ERROR_INVALID_PARAM;
    const std::string functionName = std::string(FunctionTypeName(type)) + "." + instance;
    if (m_Library != nullptr && type == FUNCTION_HID)
    {
        const auto function = m_Functions.find(functionName);
        if (function == m_Functions.end() || m_Config == nullptr)
            return USBG_ERROR_NOT_FOUND;
        return usbg_add_config_function(m_Config, name.c_str(), function->second);
    }
    return ConfigfsWriter::LinkFunction(GadgetDir(), m_ConfigName, name, functionName);
}

int CState::SetVendorId(uint16_t id)
{
    if (const int none = NoGadget(); none != USBG_SUCCESS)
        return none;
    if (m_Library != nullptr)
        return usbg_set_gadget_vendor_id(m_Gadget, id);
    return ConfigfsWriter::SetId(GadgetDir(), "idVendor", id);
}

int CState::SetProductId(uint16_t id)
{
    if (const int none = NoGadget(); none != USBG_SUCCESS)
        return none;
    if (m_Library != nullptr)
        return usbg_set_gadget_product_id(m_Gadget, id);
    return ConfigfsWriter::SetId(GadgetDir(), "idProduct", id);
}

int CState::EnableGadget()
{
    if (const int none = NoGadget(); none != USBG_SUCCESS)
        return none;
    if (m_Library != nullptr)
        return usbg_enable_gadget(m_Gadget, nullptr);
    std::string udc;
    const int found = ConfigfsWriter::FirstUdc(udc);
    if (found != USBG_SUCCESS)
        return found;
    return ConfigfsWriter::Bind(GadgetDir(), udc);
}

bool CState::IsGadgetBound() const
{
    if (m_GadgetName.empty())
        return false;
    if (m_Library != nullptr)
        return usbg_get_gadget_udc(m_Gadget) != nullptr;
    return ConfigfsWriter::IsBound(GadgetDir());
}

int CState::DisableGadget()
{
    if (const int none = NoGadget(); none != USBG_SUCCESS)
        return none;
    if (m_Library != nullptr)
        return usbg_disable_gadget(m_Gadget);
    return ConfigfsWriter::Unbind(GadgetDir());
}

int CState::RemoveGadget()
{
    if (const int none = NoGadget(); none != USBG_SUCCESS)
        return none;
    int result = USBG_SUCCESS;
    if (m_Library != nullptr)
    {
        result = usbg_rm_gadget(m_Gadget, USBG_RM_RECURSE);
        if (result == USBG_SUCCESS)
            m_Gadget = nullptr;
    }
    else
    {
        result = ConfigfsWriter::RemoveTree(GadgetDir());
    }
    if (result == USBG_SUCCESS)
    {
        m_GadgetName.clear();
        m_ConfigName.clear();
        m_Config = nullptr;
        m_Functions.clear();
    }
    return result;
}

const char* ErrorName(int error)
{
    return usbg_error_name(static_cast<usbg_error>(error));
}

const char* ErrorText(int error)
{
    return usbg_strerror(static_cast<usbg_error>(error));
}
}  // namespace UsbGadget
