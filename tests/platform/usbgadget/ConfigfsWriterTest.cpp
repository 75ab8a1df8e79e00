/*
 * Builds a gadget with UVC, HID and UAC1 functions as plain folders and files under a temporary
 * root, then checks how it is taken apart again. The fixture creates it through UsbGadget::CState,
 * and the tests look at the resulting tree directly on disk. One test removes functions with
 * ConfigfsWriter alone, the other removes the whole gadget through a second CState that knows only
 * what it finds in the tree.
 */
#include "ConfigfsWriter.h"
#include "UsbGadget.h"

#include "Path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace
{
const std::string CONFIGFS = "/sys/kernel/config";

bool Exists(const std::string& realPath)
{
    // symlink_status looks at the link itself. A binding is a link to its function, so following
    // it would make a binding left behind after its function was removed look gone.
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(realPath, error));
}

// A gadget of all three kinds on a root that is not configfs, bound to the root's controller.
class ConfigfsWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The controller folder has to be there before EnableGadget, which needs a controller to
        // bind to.
        std::filesystem::create_directories(m_Root("/sys/class/udc/dummy_udc.0"));
        ASSERT_EQ(UsbGadget::CState::Init(CONFIGFS, m_State), 0);
        ASSERT_FALSE(m_State->UsesLibrary());
        // The strs structs take writable char pointers, hence named strings and data() rather than
        // literals.
        std::string manufacturer = "m", product = "p", serial = "s", configuration = "c";
        const usbg_gadget_attrs attrs = {0x0200, 0xEF, 0x02, 0x01, 64, 0x1d6b, 0, 1};
        const usbg_gadget_strs strs = {manufacturer.data(), product.data(), serial.data()};
        ASSERT_EQ(m_State->CreateGadget("g1", attrs, strs), 0);
        const usbg_config_attrs configAttrs = {0xC0, 50};
        const usbg_config_strs configStrs = {configuration.data()};
        ASSERT_EQ(m_State->CreateConfig(1, "one", configAttrs, configStrs), 0);
        char descriptor[] = {0x05, 0x01};
        usbg_f_hid_attrs hid = {};
        hid.report_desc = {descriptor, sizeof(descriptor)};
        UsbGadget::UvcAttrs_t uvc;
        uvc.formats.resize(1);
        uvc.formats[0].format = "mjpeg/m";
        uvc.formats[0].frames.resize(1);
        const UsbGadget::Uac1Attrs_t uac;
        // The attributes pass through an untyped pointer, so the compiler cannot notice a row
        // whose struct does not belong to its type.
        const struct
        {
            UsbGadget::FunctionType_e type;
            const char* instance;
            const void* attrs;
        } functions[] = {{UsbGadget::FUNCTION_UVC, "a_0", &uvc},
                         {UsbGadget::FUNCTION_HID, "a_1", &hid},
                         {UsbGadget::FUNCTION_UAC1, "a_2", &uac}};
        for (const auto& function : functions)
        {
            ASSERT_EQ(m_State->CreateFunction(function.type, function.instance, function.attrs), 0);
            // The binding takes the instance name, so a_0 shows up both as functions/uvc.a_0 and
            // as configs/one.1/a_0.
            ASSERT_EQ(m_State->AddConfigFunction(function.instance, function.type, function.instance), 0);
        }
        ASSERT_EQ(m_State->EnableGadget(), 0);
    }

    QW::Path::CScopedRoot m_Root;
    std::unique_ptr<UsbGadget::CState> m_State;
    // Initialised from m_Root, so it must stay declared after it.
    const std::string m_Gadget = m_Root(CONFIGFS + "/usb_gadget/g1");
};

// What libusbgx cannot read goes before it reads the tree: the UVC and UAC1 functions and their
// bindings, the gadget unbound first; HID stays.
TEST_F(ConfigfsWriterTest, TakesOutTheKindsLibusbgxDoesNotKnow)
{
    EXPECT_TRUE(UsbGadget::ConfigfsWriter::IsBound(m_Gadget));
    ASSERT_EQ(UsbGadget::ConfigfsWriter::RemoveOwnFunctions(m_Gadget, false), 0);
    EXPECT_FALSE(UsbGadget::ConfigfsWriter::IsBound(m_Gadget));
    for (const char* gone : {"/functions/uvc.a_0", "/functions/uac1.a_2", "/configs/one.1/a_0", "/configs/one.1/a_2"})
        EXPECT_FALSE(Exists(m_Gadget + gone)) << gone;
    for (const char* kept : {"/functions/hid.a_1", "/configs/one.1/a_1"})
        EXPECT_TRUE(Exists(m_Gadget + kept)) << kept;
    // A second run finds nothing of its own left and still succeeds.
    EXPECT_EQ(UsbGadget::ConfigfsWriter::RemoveOwnFunctions(m_Gadget, false), 0);
}

// The state works on the first gadget of the tree, unbinds and removes it; names that would leave
// their folder are refused.
TEST_F(ConfigfsWriterTest, RemovesTheFirstGadgetAndRefusesNamesThatLeaveTheirFolder)
{
    const UsbGadget::Uac1Attrs_t uac;
    for (const char* instance : {"../x", "", ".", ".."})
        EXPECT_EQ(m_State->CreateFunction(UsbGadget::FUNCTION_UAC1, instance, &uac), USBG_ERROR_INVALID_PARAM)
            << instance;
    UsbGadget::UvcAttrs_t uvc;
    uvc.formats.resize(1);
    // The fixture's "mjpeg/m" shows that a slash alone is accepted in a format name; climbing out
    // with ".." is not.
    uvc.formats[0].format = "../../m";
    EXPECT_EQ(m_State->CreateFunction(UsbGadget::FUNCTION_UVC, "b_0", &uvc), USBG_ERROR_INVALID_PARAM);

    std::unique_ptr<UsbGadget::CState> removal;
    ASSERT_EQ(UsbGadget::CState::Init(CONFIGFS, removal), 0);
    ASSERT_TRUE(removal->TakeFirstGadget());
    EXPECT_TRUE(removal->IsGadgetBound());
    // The gadget is unbound before its folders are removed.
    ASSERT_EQ(removal->DisableGadget(), 0);
    EXPECT_FALSE(removal->IsGadgetBound());
    ASSERT_EQ(removal->RemoveGadget(), 0);
    EXPECT_FALSE(Exists(m_Gadget));
    // With the only gadget gone there is none left to take.
    EXPECT_FALSE(removal->TakeFirstGadget());
    EXPECT_STREQ(UsbGadget::ErrorName(USBG_ERROR_EXIST), "USBG_ERROR_EXIST");
}
}  // namespace
