#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <log4cpp/Category.hh>

#include "GadgetFunctionSet.h"
#include "UsbDeviceId_t.h"
#include "UsbGadgetFunctions.h"
#include "UvcParse.h"

class GadgetController;

// One camera's UVC gadget function: it reads the camera's streaming formats and frames from its
// descriptors, adds a UVC function to the gadget that offers the same formats, frame sizes and
// intervals, and once the gadget is bound finds the two V4L2 nodes to relay between (the camera's
// capture node and the function's output node). Runs on the gadget processor's thread.
class UvcCreater
{
public:
    static constexpr const char* UVC_STREAM_FORMAT_UNCOMPRESSED = "uncompressed/u";
    static constexpr const char* UVC_STREAM_FORMAT_MJPEG = "mjpeg/m";
    static constexpr int LOOKUP_TIMES = 17;
    static constexpr uint32_t LOOKUP_INTERVAL_MS = 500;

    UvcCreater(const UsbDeviceId_t& device, GadgetController& controller);
    UvcCreater(const UvcCreater&) = delete;
    UvcCreater& operator=(const UvcCreater&) = delete;

    // 0, or the negative libuvc or libusbgx error.
    int AddUvcFunctions();
    bool GetUvcFunctionId(std::string& id);
    bool GetUvcFunctionPath(UsbFunctionPath_t& path);
    // One lookup pass; true when both nodes are known.
    bool LookupSourceAndSinkDevices();

    // The UVC function's attributes for the camera's formats, in descriptor order.
    static UsbGadget::UvcAttrs_t BuildAttributes(const std::vector<UvcParse::FormatDesc_t>& formats);

private:
    // The camera's formats: through libuvc and its descriptors on the board, from the kernel's USB
    // tree under any other root. 0 or a libuvc error, logged.
    int ReadFormats(std::vector<UvcParse::FormatDesc_t>& formats);
    int ReadFormatsFromTree(std::vector<UvcParse::FormatDesc_t>& formats);

    const UsbDeviceId_t m_DeviceId;
    std::string m_FunctionId;  // "uvc.<instance>"; empty until added
    UsbFunctionPath_t m_StreamPath;
    GadgetController& m_Controller;
    log4cpp::Category& m_Log;
};
