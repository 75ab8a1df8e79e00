#include "UsbDeviceIdentity.h"

#include "LibusbBusId.h"
#include "UsbSysfsTree.h"
#include "UsbTreeSupport.h"

#include <gtest/gtest.h>

namespace
{
TEST(UsbDeviceIdentityTest, FrontPanelPortOfABusId)
{
    const struct
    {
        const char* busId;
        int port;
    } cases[] = {
        {"1-1.2", 1}, {"1-1.1", 2}, {"1-1.1.4", 2}, {"1-1.2.3", 1},
        {"2-1", 0},   {"", 0},      {"1-1.", 0},    {"usb1", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetUsbDevicePort(c.busId), c.port) << c.busId;
}

TEST(UsbDeviceIdentityTest, KindOfADeviceByInterfaceZero)
{
    const struct
    {
        uint8_t interfaceClass;
        uint8_t protocol;
        UsbDeviceType_e type;
    } cases[] = {
        {3, 1, USB_DEVICE_TYPE_KEYBOARD},       {3, 2, USB_DEVICE_TYPE_MOUSE},
        {3, 0, USB_DEVICE_TYPE_OTHER_HID},      {3, 3, USB_DEVICE_TYPE_UNSUPPORTED},
        {14, 0, USB_DEVICE_TYPE_VIDEO},         {14, 7, USB_DEVICE_TYPE_VIDEO},
        {1, 0, USB_DEVICE_TYPE_AUDIO},          {9, 0, USB_DEVICE_TYPE_UNSUPPORTED},
        {0xff, 1, USB_DEVICE_TYPE_UNSUPPORTED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetUsbDeviceType(c.interfaceClass, c.protocol), c.type)
            << unsigned(c.interfaceClass) << "/" << unsigned(c.protocol);
}

TEST(UsbDeviceIdentityTest, IdentitiesAreEqualWhenBothIdsAre)
{
    EXPECT_EQ((UsbDeviceId_t{0x1209, 0x0001}), (UsbDeviceId_t{0x1209, 0x0001}));
    EXPECT_NE((UsbDeviceId_t{0x1209, 0x0001}), (UsbDeviceId_t{0x1209, 0x0002}));
    EXPECT_NE((UsbDeviceId_t{0x1209, 0x0001}), (UsbDeviceId_t{0x120a, 0x0001}));
}

// The kernel's way, for libusb builds that do not report the bus id.
TEST(UsbDeviceIdentityTest, BusIdFromBusAndPortNumbers)
{
    const uint8_t ports[] = {1, 2, 3};
    EXPECT_EQ(FormUsbBusId(1, ports, 2), "1-1.2");
    EXPECT_EQ(FormUsbBusId(2, ports, 1), "2-1");
    EXPECT_EQ(FormUsbBusId(3, ports, 3), "3-1.2.3");
    EXPECT_EQ(FormUsbBusId(1, ports, 0), "usb1") << "a root hub has no port numbers";
    EXPECT_EQ(FormUsbBusId(1, ports, -1), "usb1") << "libusb's error answer";
}

TEST(UsbDeviceIdentityTest, TreeNamesAndNumbersInTheKernelsForm)
{
    for (const char* name : {"usb1", "usb12", "1-1", "1-1.2", "3-1.2.3.4.5.6.7", "255-255"})
        EXPECT_TRUE(UsbSysfsTree::IsDeviceName(name)) << name;
    for (const char* name : {"", "usb", "usbx", "1-1:1.0", "1-0:1.0", "1-", "-1", "1-1.", "1.1",
                             "1-1.2.3.4.5.6.7.8", "1234-1", "1-1..2", "..", "1-1/..", "usb1 "})
        EXPECT_FALSE(UsbSysfsTree::IsDeviceName(name)) << name;

    uint16_t hex = 0;
    EXPECT_TRUE(UsbSysfsTree::ParseHex("1d6b\n", 4, hex));
    EXPECT_EQ(hex, 0x1d6b);
    EXPECT_TRUE(UsbSysfsTree::ParseHex("03\n", 2, hex));
    EXPECT_EQ(hex, 3);
    for (const char* text : {"", "\n", "12345\n", "zz\n", "-1\n", "0x12\n", "12\n\n", " 12\n"})
        EXPECT_FALSE(UsbSysfsTree::ParseHex(text, 4, hex)) << text;
    EXPECT_FALSE(UsbSysfsTree::ParseHex("123\n", 2, hex)) << "a class has two digits";

    uint8_t number = 0;
    EXPECT_TRUE(UsbSysfsTree::ParseDecimal(" 1\n", number));
    EXPECT_EQ(number, 1);
    EXPECT_TRUE(UsbSysfsTree::ParseDecimal("255", number));
    EXPECT_EQ(number, 255);
    for (const char* text : {"", "\n", "256\n", "1000\n", "-1\n", "1x\n", "   \n", "1 \n"})
        EXPECT_FALSE(UsbSysfsTree::ParseDecimal(text, number)) << text;
}

// Under a board root other than "/" the root's own device tree answers.
class UsbFunctionsTest : public ::testing::Test
{
protected:
    QW::Path::CScopedRoot m_Root;
};

TEST_F(UsbFunctionsTest, HidAndUvcFunctionsOfTheTreesDevices)
{
    UsbTest::Device composite{"1-1.1", 1, 4, 0x1209, 0x0010, {{3, 1, 1}, {3, 1, 2}}, std::nullopt, "Combo"};
    UsbTest::Device webcam{"1-1.2", 1, 5, 0x1209, 0x0020, {{14, 1, 0}, {14, 2, 0}, {1, 1, 0}, {1, 2, 0}},
                           {},      {}};
    UsbTest::Device unconfigured{"1-1.3", 1, 6, 0x1209, 0x0030, {{3, 1, 1}}, {}, {}, false};
    for (const auto& device : {composite, webcam, unconfigured})
        UsbTest::Tree::Add(device);

    EXPECT_TRUE(HasHidFunctions({0x1209, 0x0010}));
    EXPECT_FALSE(HasUvcFunctions({0x1209, 0x0010}));
    EXPECT_TRUE(HasUvcFunctions({0x1209, 0x0020}));
    EXPECT_FALSE(HasHidFunctions({0x1209, 0x0020}));
    EXPECT_FALSE(HasHidFunctions({0x1209, 0x0030})) << "no interface shows before the configuration";
    EXPECT_FALSE(HasHidFunctions({0x1209, 0x0099}));
    EXPECT_FALSE(HasUvcFunctions({0x1209, 0x0099}));
    EXPECT_TRUE(HasUacFunctions({0x1209, 0x0020})) << "its microphone";
    EXPECT_FALSE(HasUacFunctions({0x1209, 0x0010}));
}

TEST_F(UsbFunctionsTest, AMissingTreeHasNoDevices)
{
    EXPECT_TRUE(UsbSysfsTree::ListDevices().empty());
    EXPECT_FALSE(HasHidFunctions({0x1209, 0x0001}));
    EXPECT_FALSE(HasUvcFunctions({0x1209, 0x0001}));
}

TEST_F(UsbFunctionsTest, AnAttributeLongerThanAPageIsNotTheKernels)
{
    UsbTest::Tree::Add(UsbTest::KEYBOARD);
    UsbTest::Tree::Put(UsbTest::Tree::Folder() / "1-1.2" / "product", std::string(5000, 'x'));
    std::string text;
    EXPECT_FALSE(UsbSysfsTree::ReadAttribute("1-1.2", "product", text));
    EXPECT_TRUE(UsbSysfsTree::ReadAttribute("1-1.2", "idVendor", text));
    EXPECT_EQ(text, "1209\n");
    EXPECT_FALSE(UsbSysfsTree::ReadAttribute("..", "idVendor", text));
    EXPECT_FALSE(UsbSysfsTree::ReadAttribute("1-1.2", "../1-1.2/idVendor", text));
}
}  // namespace
