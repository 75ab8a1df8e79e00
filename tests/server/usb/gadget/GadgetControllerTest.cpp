#include "GadgetController.h"

#include "../../LogCapture.h"
#include "GadgetTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
using namespace GadgetTest;

const std::string G = GADGET;

usbg_f_hid_attrs KeyboardAttrs()
{
    usbg_f_hid_attrs attrs = {};
    attrs.protocol = 1;
    attrs.report_desc.desc = const_cast<char*>(reinterpret_cast<const char*>(BOOT_KEYBOARD.data()));
    attrs.report_desc.len = static_cast<unsigned>(BOOT_KEYBOARD.size());
    attrs.report_length = 8;
    attrs.subclass = 0;
    return attrs;
}

UsbGadget::UvcAttrs_t CameraAttrs()
{
    UsbGadget::UvcAttrs_t attrs;
    attrs.streaming = {10, 3072, 1};
    UsbGadget::UvcFrameAttrs_t frame;
    frame.bFrameIndex = 1;
    frame.dwMinBitRate = 18432000;
    frame.dwMaxBitRate = 55296000;
    frame.dwMaxVideoFrameBufferSize = 460800;
    frame.dwDefaultFrameInterval = 333333;
    frame.dwFrameInterval = {333333, 666666};
    frame.wWidth = 640;
    frame.wHeight = 360;
    UsbGadget::UvcFormatAttrs_t yuyv;
    yuyv.bFormatIndex = 1;
    yuyv.bDefaultFrameIndex = 1;
    yuyv.format = "uncompressed/u";
    yuyv.frames = {frame};
    UsbGadget::UvcFormatAttrs_t mjpeg = yuyv;
    mjpeg.bFormatIndex = 2;
    mjpeg.format = "mjpeg/m";
    UsbGadget::UvcFormatAttrs_t h264 = mjpeg;  // frame based, declared as MJPEG
    h264.bFormatIndex = 3;
    attrs.formats = {yuyv, mjpeg, h264};
    return attrs;
}

class GadgetControllerTest : public GadgetRootTest
{
protected:
    void SetUp() override
    {
        GadgetRootTest::SetUp();
        m_Controller = std::make_unique<GadgetController>();
        m_Controller->SetUnitModel("K-TRV-4");
    }

    int AddKeyboard(const UsbDeviceId_t& device, std::string& instance, UsbDeviceType_e code = USB_DEVICE_TYPE_KEYBOARD)
    {
        const usbg_f_hid_attrs attrs = KeyboardAttrs();
        return m_Controller->AddFunction(&attrs, UsbGadget::FUNCTION_HID, device, instance, code);
    }

    int AddCamera(const UsbDeviceId_t& device, std::string& instance)
    {
        const UsbGadget::UvcAttrs_t attrs = CameraAttrs();
        return m_Controller->AddFunction(&attrs, UsbGadget::FUNCTION_UVC, device, instance, USB_DEVICE_TYPE_VIDEO);
    }

    LogCapture m_Log{"kvz.usbgdgtctrl"};
    std::unique_ptr<GadgetController> m_Controller;
};

// The gadget on a board root with a USB device controller: its descriptor values, strings,
// configuration, a HID function bound into it and the binding to the controller; the removal
// then takes it all away and puts the ids back.
TEST_F(GadgetControllerTest, BuildsTheGadgetTreeAndRemovesIt)
{
    ASSERT_EQ(m_Controller->CreateGadget(), 0);
    std::string instance;
    ASSERT_EQ(AddKeyboard({0x046d, 0xc31c}, instance), 0);
    EXPECT_EQ(instance, "046d_c31c_0");
    ASSERT_EQ(m_Controller->EnableGadget(), 0);

    EXPECT_EQ(Number(G + "/idVendor"), 0x1d6bu);
    EXPECT_EQ(Number(G + "/idProduct"), 0x0001u);
    EXPECT_EQ(Attribute(G + "/bcdUSB"), "0x0200");
    EXPECT_EQ(Number(G + "/bDeviceClass"), 0xEFu);
    EXPECT_EQ(Number(G + "/bDeviceSubClass"), 0x02u);
    EXPECT_EQ(Number(G + "/bDeviceProtocol"), 0x01u);
    EXPECT_EQ(Number(G + "/bMaxPacketSize0"), 64u);
    EXPECT_EQ(Number(G + "/bcdDevice"), 0x0001u);
    EXPECT_EQ(Attribute(G + "/strings/0x409/manufacturer"), "tavrinAV");
    EXPECT_EQ(Attribute(G + "/strings/0x409/product"), "Transceiver-K-TRV-4");
    EXPECT_EQ(Attribute(G + "/strings/0x409/serialnumber"), "0123456789");
    EXPECT_EQ(Attribute(G + "/configs/one.1/strings/0x409/configuration"), "composite");
    EXPECT_EQ(Number(G + "/configs/one.1/bmAttributes"), 0xC0u);
    EXPECT_EQ(Number(G + "/configs/one.1/MaxPower"), 50u);

    const std::string hid = G + "/functions/hid.046d_c31c_0";
    EXPECT_EQ(Number(hid + "/protocol"), 1u);
    EXPECT_EQ(Read(hid + "/report_desc"), std::string(BOOT_KEYBOARD.begin(), BOOT_KEYBOARD.end()));
    EXPECT_EQ(Number(hid + "/report_length"), 8u);
    EXPECT_EQ(Number(hid + "/subclass"), 0u);
    EXPECT_EQ(std::filesystem::read_symlink(m_Root(G + "/configs/one.1/046d_c31c_0")), m_Root(hid));
    EXPECT_EQ(Attribute(G + "/UDC"), UDC);
    EXPECT_TRUE(m_Log.WaitForLine("Now there are 1 functions on the gadget"));

    m_Controller->SetProductId(0x1234);
    m_Controller->SetVendorId(0x0d8c);
    ASSERT_EQ(m_Controller->RemoveGadget(), 0);
    EXPECT_FALSE(Exists(G));
    EXPECT_EQ(m_Controller->GetProductId(), 0);
    EXPECT_EQ(m_Controller->GetVendorId(), 0x1d6b);
    EXPECT_EQ(m_Controller->GetFunctionCount(), 0);
    EXPECT_TRUE(m_Log.WaitForLine("Remove USB gadget successful"));

    // Removing again: nothing to remove, nothing changes.
    m_Controller->SetProductId(0x0019);
    EXPECT_EQ(m_Controller->RemoveGadget(), 0);
    EXPECT_EQ(m_Controller->GetProductId(), 0x0019);
}

// The camera's function: "uvc." and its instance, its formats under their kinds and names (a second
// MJPEG-declared format beside the first), each format's frames, and the headers linked into the
// speed classes.
TEST_F(GadgetControllerTest, ACameraAddedFirstIsUvcInstanceZero)
{
    ASSERT_EQ(m_Controller->CreateGadget(), 0);
    std::string instance;
    ASSERT_EQ(AddCamera({0x046d, 0x0825}, instance), 0);
    EXPECT_EQ(instance, "046d_0825_0");
    const std::string uvc = G + "/functions/uvc.046d_0825_0";
    EXPECT_TRUE(Exists(G + "/configs/one.1/046d_0825_0"));
    EXPECT_EQ(Number(uvc + "/streaming_maxburst"), 10u);
    EXPECT_EQ(Number(uvc + "/streaming_maxpacket"), 3072u);
    EXPECT_EQ(Number(uvc + "/streaming_interval"), 1u);
    EXPECT_EQ(Number(uvc + "/streaming/uncompressed/u/f1/wWidth"), 640u);
    EXPECT_EQ(Number(uvc + "/streaming/uncompressed/u/f1/wHeight"), 360u);
    EXPECT_EQ(Read(uvc + "/streaming/uncompressed/u/f1/dwFrameInterval"), "333333\n666666\n");
    EXPECT_EQ(Number(uvc + "/streaming/mjpeg/m/bFormatIndex"), 2u);
    EXPECT_EQ(Number(uvc + "/streaming/mjpeg/m3/bFormatIndex"), 3u);
    for (const char* link : {"/streaming/header/h/u", "/streaming/header/h/m", "/streaming/header/h/m3",
                             "/streaming/class/fs/h", "/streaming/class/hs/h", "/streaming/class/ss/h",
                             "/control/class/fs/h", "/control/class/ss/h"})
        EXPECT_TRUE(std::filesystem::is_symlink(m_Root(uvc + link))) << link;
    ASSERT_EQ(m_Controller->EnableGadget(), 0);
    EXPECT_EQ(Number(G + "/idProduct"), 0x0003u);
}

// The product id folds each added function's code in by three bits: the codes of the build order
// (camera, keyboards or mice, audio), bits beyond 16 lost.
TEST_F(GadgetControllerTest, TheProductIdIsComposedOfTheFunctionsAdded)
{
    const struct
    {
        std::vector<UsbDeviceType_e> codes;
        uint16_t productId;
    } cases[] = {
        {{USB_DEVICE_TYPE_VIDEO}, 0x0003},
        {{USB_DEVICE_TYPE_VIDEO, USB_DEVICE_TYPE_KEYBOARD}, 0x0019},
        {{USB_DEVICE_TYPE_VIDEO, USB_DEVICE_TYPE_KEYBOARD, USB_DEVICE_TYPE_MOUSE}, 0x00CA},
        // Six functions: only the lowest bit of the camera's code is left, in bit 15.
        {{USB_DEVICE_TYPE_VIDEO, USB_DEVICE_TYPE_KEYBOARD, USB_DEVICE_TYPE_KEYBOARD, USB_DEVICE_TYPE_KEYBOARD,
          USB_DEVICE_TYPE_KEYBOARD, USB_DEVICE_TYPE_AUDIO},
         0x924C},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.productId);
        ASSERT_EQ(m_Controller->RemoveGadget(), 0);
        ASSERT_EQ(m_Controller->CreateGadget(), 0);
        for (const UsbDeviceType_e code : c.codes)
        {
            std::string instance;
            ASSERT_EQ(AddKeyboard({0x1209, 0x0001}, instance, code), 0);
        }
        EXPECT_EQ(m_Controller->GetProductId(), c.productId);
        ASSERT_EQ(m_Controller->EnableGadget(), 0);
        EXPECT_EQ(Number(G + "/idProduct"), c.productId);
    }
}

// A function whose creation fails still takes its number; the error names the library's error.
TEST_F(GadgetControllerTest, AFailedFunctionUsesUpItsNumber)
{
    ASSERT_EQ(m_Controller->CreateGadget(), 0);
    std::string instance = "untouched";
    EXPECT_EQ(m_Controller->AddFunction(nullptr, UsbGadget::FUNCTION_HID, {0x046d, 0xc31c}, instance,
                                        USB_DEVICE_TYPE_KEYBOARD),
              USBG_ERROR_INVALID_PARAM);
    EXPECT_EQ(instance, "untouched");
    EXPECT_TRUE(m_Log.WaitForLine(
        "ERROR Create function 046d_c31c_0 failed: USBG_ERROR_INVALID_PARAM : Invalid parameter"));
    ASSERT_EQ(AddKeyboard({0x046d, 0xc31c}, instance), 0);
    EXPECT_EQ(instance, "046d_c31c_1");
    EXPECT_EQ(m_Controller->GetProductId(), 0x0001);
    EXPECT_EQ(m_Controller->GetFunctionCount(), 2);
}

// Without a USB device controller the binding fails with the library's error; the gadget stays
// and its removal skips the unbinding.
TEST_F(GadgetControllerTest, BindingWithoutAControllerFails)
{
    std::filesystem::remove_all(m_Root("/sys/class/udc"));
    ASSERT_EQ(m_Controller->CreateGadget(), 0);
    EXPECT_EQ(m_Controller->EnableGadget(), USBG_ERROR_NOT_FOUND);
    EXPECT_TRUE(m_Log.WaitForLine("ERROR Enable gadget failed: USBG_ERROR_NOT_FOUND : Not found"));
    EXPECT_EQ(Attribute(G + "/UDC"), "");
    ASSERT_EQ(m_Controller->RemoveGadget(), 0);
    EXPECT_FALSE(Exists(G));
}

// A second gadget of the same name cannot be created over the first.
TEST_F(GadgetControllerTest, CreatingOverAnExistingGadgetFails)
{
    ASSERT_EQ(m_Controller->CreateGadget(), 0);
    EXPECT_EQ(m_Controller->CreateGadget(), USBG_ERROR_EXIST);
    EXPECT_TRUE(m_Log.WaitForLine("ERROR Create gadget failed: USBG_ERROR_EXIST : Already exist"));
}

// The kernel modules: loaded at construction, reloaded by a reset after the removal, unloaded at
// destruction; a failing command is logged and the next one still runs.
TEST_F(GadgetControllerTest, LoadsReloadsAndUnloadsTheKernelModules)
{
    const std::vector<std::string> load = {"modprobe libcomposite", "modprobe usb_f_hid", "modprobe usb_f_uvc"};
    const std::vector<std::string> unload = {"modprobe -r usb_f_uvc", "modprobe -r usb_f_hid",
                                             "modprobe -r libcomposite"};
    EXPECT_EQ(m_Runner.ShellLines(), load);
    ASSERT_EQ(m_Controller->CreateGadget(), 0);
    m_Runner.Clear();
    m_Runner.Script({0, 1, QW::Process::kSignalBase + 9, QW::Process::kCannotStart});
    m_Controller->ResetGadget();
    EXPECT_FALSE(Exists(G));
    std::vector<std::string> expected = unload;
    expected.insert(expected.end(), load.begin(), load.end());
    EXPECT_EQ(m_Runner.ShellLines(), expected);
    for (const char* line : {"ERROR modprobe -r usb_f_hid failed", "ERROR modprobe -r libcomposite failed",
                             "ERROR modprobe libcomposite failed", "DEBUG Load modules for USB gadget done"})
        EXPECT_TRUE(m_Log.WaitForLine(line)) << line;
    m_Runner.Clear();
    m_Controller.reset();
    EXPECT_EQ(m_Runner.ShellLines(), unload);
}
}  // namespace
