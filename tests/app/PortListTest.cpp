// SPDX-License-Identifier: MIT
#include "app/PortList.h"

#include <gtest/gtest.h>

#include <string>

#include "serial/PortMap.h"
#include "tests/support/FakeDeviceTree.h"

namespace vemora {
namespace {

// Each test fills a fake device tree, builds a CPortMap over it and compares the whole text of
// CPortList::Text with the lines expected.
TEST(PortList, ListsEachPortWithItsDeviceStableNameAndUsbDescription) {
    test::CFakeDeviceTree tree;
    tree.AddDevice("ttyS0", 4);  // the console
    tree.AddDevice("ttyS1", 4);
    tree.AddDevice("ttyS2", 0);  // no UART
    tree.AddDevice("ttyUSB0");
    tree.AddUsb("ttyUSB0", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI");
    tree.AddById("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");
    // The console list names ttyS0, which takes it out of the listing. COM1 then goes to ttyUSB0
    // and COM2 to ttyS1, although ttyS1 was added first.
    tree.SetConsoles("ttyS0                -W- (EC p a)    4:64\n");
    CPortMap map(tree.Tree());
    // This path is not in the tree, so its line has a number and a path but no stable name or
    // description.
    map.Assign(3, "/dev/pts/7");
    const std::string dev = tree.Tree().dev;
    EXPECT_EQ(CPortList::Text(map),
              "COM1  " + dev + "/ttyUSB0  " + dev +
                  "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0  "
                  "FTDI FT232R USB UART, serial A50285BI, 0403:6001\n"
                  "COM2  " +
                  dev +
                  "/ttyS1\n"
                  "COM3  /dev/pts/7\n");
}

TEST(PortList, AnEmptyMapSaysHowToNameADevice) {
    test::CFakeDeviceTree tree;
    tree.AddDevice("ttyS0", 4);
    // The tree's single UART is the console, which leaves the map empty.
    tree.SetConsoles("ttyS0                -W- (EC p a)    4:64\n");
    EXPECT_EQ(CPortList::Text(CPortMap(tree.Tree())),
              "No serial device present; name one with --port COMn=PATH.\n");
}

}  // namespace
}  // namespace vemora
