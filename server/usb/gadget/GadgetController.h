#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <log4cpp/Category.hh>

#include "UsbDeviceId_t.h"
#include "UsbGadget.h"

// The one composite USB gadget an encoder presents to the computer on its USB device port,
// "tavrin_gadget" in configfs: the gadget kernel modules, the gadget with its descriptor values,
// strings and one configuration, the functions the function sets add, the product id composed of
// the functions' kinds, the binding to the first USB device controller and the removal. Only the
// gadget processor's thread calls it after construction.
class GadgetController
{
public:
    static constexpr const char* CONFIGFS_DIR = "/sys/kernel/config";
    static constexpr const char* CONFIGFS_USB_GADGET_NAME = "tavrin_gadget";
    static constexpr const char* CONFIGFS_USB_GADGET_PATH = "/sys/kernel/config/usb_gadget/tavrin_gadget";
    static constexpr const char* MANUFACTURER = "tavrinAV";
    static constexpr const char* SERIAL_NO = "0123456789";
    static constexpr const char* CONFIG_NAME = "composite";
    static constexpr uint16_t VENDOR_ID = 0x1d6b;

    // Loads the gadget kernel modules.
    GadgetController();
    // Unloads them.
    virtual ~GadgetController();
    GadgetController(const GadgetController&) = delete;
    GadgetController& operator=(const GadgetController&) = delete;

    // The unit model the product string of the next creation carries.
    void SetUnitModel(const std::string& model);

    // 0, or the library's (negative) error of the step that failed.
    virtual int CreateGadget();
    // Adds a function of the kind with its attribute record (filled by the calling function set)
    // for the device, and folds the code into the product id; on success the instance name
    // ("%04x_%04x_%d" of the ids and the function's number) goes out. 0 or the library's error.
    virtual int AddFunction(const void* attrs, UsbGadget::FunctionType_e type, const UsbDeviceId_t& device,
                            std::string& instance, UsbDeviceType_e code);
    // Writes the ids and binds the gadget to the first USB device controller.
    virtual int EnableGadget();
    virtual int RemoveGadget();
    // Removes the gadget and reloads the kernel modules.
    virtual void ResetGadget();

    void SetProductId(uint16_t id) { m_ProductId = id; }
    uint16_t GetProductId() const { return m_ProductId; }
    void SetVendorId(uint16_t id) { m_VendorId = id; }
    uint16_t GetVendorId() const { return m_VendorId; }
    int GetFunctionCount() const { return m_FunctionCount; }

    void InitKernelModules();
    void UninitKernelModules();

private:
    // Logs "<what>: <error name> : <error text>".
    void LogFailure(const std::string& what, int result);

    uint16_t m_ProductId = 0;
    uint16_t m_VendorId = VENDOR_ID;
    std::string m_UnitModel;
    // Opened by creation and removal, released after binding and after removal.
    std::unique_ptr<UsbGadget::CState> m_State;
    int m_FunctionCount = 0;  // AddFunction calls since the last removal, failed ones included
    log4cpp::Category& m_Log;
};
