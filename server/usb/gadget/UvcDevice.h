#pragma once

#include <memory>
#include <vector>

#include <log4cpp/Category.hh>

#include "GadgetFunctionSet.h"

class GadgetController;
class UvcCreater;
class UvcFunction;

// The UVC camera function set of the gadget: for the camera of the UVC list a UVC gadget function
// that offers the camera's formats, and once the gadget is bound one UvcFunction that answers the
// computer's requests and relays the camera's frames. Runs on the gadget processor's thread.
class UvcDevice : public GadgetFunctionSet
{
public:
    explicit UvcDevice(GadgetController& controller);
    ~UvcDevice() override;
    UvcDevice(const UvcDevice&) = delete;
    UvcDevice& operator=(const UvcDevice&) = delete;

    bool AddFunctions(const std::vector<UsbDeviceId_t>& devices) override;
    bool EnableFunctions() override;
    void ClearFunctions() override;

private:
    GadgetController& m_Controller;
    std::vector<std::shared_ptr<UvcCreater>> m_Creaters;
    std::vector<std::shared_ptr<UvcFunction>> m_Functions;
    log4cpp::Category& m_Log;
};
