// SPDX-License-Identifier: MIT
#include "serial/DeviceInfo.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/FakeDeviceTree.h"

namespace vemora {
namespace {

TEST(DeviceInfo, AUsbAdapterShowsItsStableNameAndDescriptor) {
    test::CFakeDeviceTree tree;
    tree.AddDevice("ttyUSB0");
    tree.AddUsb("ttyUSB0", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI");
    tree.AddById("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");
    const std::string byId =
        tree.Tree().dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    // The same answers for the device and for its stable name.
    for (const std::string& path : {tree.Dev("ttyUSB0"), byId}) {
        const CDeviceInfo info = CDeviceInfo::Of(path, tree.Tree());
        EXPECT_EQ(info.StableName(), byId);
        ASSERT_TRUE(info.IsUsb());
        EXPECT_EQ(info.UsbText(), "FTDI FT232R USB UART, serial A50285BI, 0403:6001");
    }
}

// A device names itself: escape sequences, C1 controls and broken UTF-8 must not reach
// the terminal (--list) or the tooltip; ordinary text, markup and UTF-8 stay as sent.
TEST(DeviceInfo, ControlCharactersInDescriptorsBecomeQuestionMarks) {
    test::CFakeDeviceTree tree;
    tree.AddDevice("ttyUSB1");
    tree.AddUsb("ttyUSB1", "1a86", "7523",
                "\x1b]0;owned\x07"
                "Acme\x7f",
                "UART \xc2\x9b"
                "2J <b>x</b>",
                "\xff°C");
    const CDeviceInfo info = CDeviceInfo::Of(tree.Dev("ttyUSB1"), tree.Tree());
    EXPECT_EQ(info.UsbText(), "?]0;owned?Acme? UART ?2J <b>x</b>, serial ?°C, 1a86:7523");
}

TEST(DeviceInfo, DescriptorTextsTheDeviceDoesNotHaveAreLeftOut) {
    test::CFakeDeviceTree tree;
    tree.AddDevice("ttyACM0");
    tree.AddUsb("ttyACM0", "2341", "0043", "", "", "");
    const CDeviceInfo info = CDeviceInfo::Of(tree.Dev("ttyACM0"), tree.Tree());
    EXPECT_TRUE(info.StableName().empty());
    EXPECT_EQ(info.UsbText(), "2341:0043");
}

TEST(DeviceInfo, ABuiltInOrMissingDeviceHasNothingToTell) {
    test::CFakeDeviceTree tree;
    tree.AddDevice("ttyS0", 4);
    for (const std::string& path : {tree.Dev("ttyS0"), tree.Dev("ttyUSB9")}) {
        const CDeviceInfo info = CDeviceInfo::Of(path, tree.Tree());
        EXPECT_TRUE(info.StableName().empty());
        EXPECT_FALSE(info.IsUsb());
        EXPECT_TRUE(info.UsbText().empty());
    }
}

}  // namespace
}  // namespace vemora
