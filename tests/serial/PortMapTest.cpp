// SPDX-License-Identifier: MIT
#include "serial/PortMap.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/FakeDeviceTree.h"

namespace vemora {
namespace {

// Checks how port numbers 1 to 16 are matched with device paths. An argument such as COM3=/dev/a=b
// assigns a path by hand, and the numbers left over go to the devices found, in a fixed order.
// Argument parsing comes first, then the machine the test runs on, then a fake device tree, where
// whole port lists can be compared. In an argument case, port and path count for accepted
// arguments, errorPart for rejected ones.
struct ArgumentCase {
    const char* argument;
    bool ok;
    unsigned port;
    const char* path;
    const char* errorPart;  // what the message must mention
};

class ArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentTest, ParsesComEqualsPathOrSaysWhatIsWrong) {
    const ArgumentCase& c = GetParam();
    CPortMap map;
    std::string error;
    ASSERT_EQ(map.AssignFromArgument(c.argument, &error), c.ok) << error;
    if (c.ok) {
        EXPECT_TRUE(error.empty());
        EXPECT_EQ(map.DevicePath(c.port), std::string(c.path));
    } else {
        EXPECT_NE(error.find(c.argument), std::string::npos) << error;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ArgumentTest,
    ::testing::Values(ArgumentCase{"COM1=/dev/ttyUSB0", true, 1, "/dev/ttyUSB0", ""},
                      ArgumentCase{"COM16=/dev/pts/7", true, 16, "/dev/pts/7", ""},
                      ArgumentCase{"COM3=/dev/a=b", true, 3, "/dev/a=b", ""},
                      ArgumentCase{"COM0=/dev/ttyS0", false, 0, "", "1 to 16"},
                      ArgumentCase{"COM17=/dev/ttyS0", false, 0, "", "1 to 16"},
                      ArgumentCase{"COM99999999999=/dev/ttyS0", false, 0, "", "1 to 16"},
                      ArgumentCase{"COMx=/dev/ttyS0", false, 0, "", "number"},
                      ArgumentCase{"COM-1=/dev/ttyS0", false, 0, "", "number"},
                      ArgumentCase{"COM2=", false, 0, "", "empty"},
                      ArgumentCase{"COM=/dev/ttyS0", false, 0, "", "COMn=PATH"},
                      ArgumentCase{"/dev/ttyS0", false, 0, "", "COMn=PATH"},
                      ArgumentCase{"com1=/dev/ttyS0", false, 0, "", "COMn=PATH"},
                      ArgumentCase{"", false, 0, "", "COMn=PATH"}));

TEST(PortMap, AssignedNumbersWinAndPresentDevicesTakeTheFreeOnes) {
    // The real device list differs between machines, so the test must hold with and without serial
    // devices.
    const auto devices = CPortMap::EnumerateDevices();
    CPortMap map;
    map.Assign(1, "/dev/pts/42");
    EXPECT_EQ(map.DevicePath(1), std::string("/dev/pts/42"));
    // The first present device moves on to the first number nobody assigned.
    if (devices.empty()) {
        EXPECT_FALSE(map.DevicePath(2).has_value());
    } else {
        EXPECT_EQ(map.DevicePath(2), devices[0]);
    }
    EXPECT_FALSE(map.DevicePath(0).has_value());
    EXPECT_FALSE(map.DevicePath(17).has_value());
}

struct TreeDevice {
    std::string name;
    // A ttyS device left at -1 is not listed either, as ttyS2 in the table shows.
    int uartType = -1;  // ttyS only; 0: no hardware behind it
    bool node = true;   // present in dev/
};

struct TreeCase {
    const char* name;
    std::vector<TreeDevice> devices;
    const char* consoles;
    std::vector<std::string> expected;  // device names in port order
};

class TreeTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(TreeTest, PresentDevicesLeaveOutConsolesAndLinesWithoutHardware) {
    const TreeCase& c = GetParam();
    test::CFakeDeviceTree tree;
    for (const auto& d : c.devices) {
        tree.AddDevice(d.name, d.uartType, d.node);
    }
    tree.SetConsoles(c.consoles);
    std::vector<std::string> expected;
    for (const auto& name : c.expected) {
        expected.push_back(tree.Dev(name));
    }
    EXPECT_EQ(CPortMap::EnumerateDevices(tree.Tree()), expected);
    const CPortMap map(tree.Tree());
    // Going through all sixteen numbers also finds devices too many; port n belongs to expected[n
    // - 1].
    for (unsigned n = 1; n <= 16; ++n) {
        const auto path = map.DevicePath(n);
        if (n <= expected.size()) {
            EXPECT_EQ(path, expected[n - 1]) << "COM" << n;
        } else {
            EXPECT_FALSE(path.has_value()) << "COM" << n << " " << *path;
        }
    }
}

constexpr const char* kSerialConsole =
    "ttyS0                -W- (EC p a)    4:64\n"
    "tty0                 -WU (E  p  )    4:1\n";

// In FamiliesInNumberOrder, ttyS0 drops out as the console, ttyUSB1 for its absent node, and tty0
// and ttyUSBx do not count as serial devices. Within a family the number decides, so ttyUSB2 comes
// before ttyUSB10, which text order would turn round.
INSTANTIATE_TEST_SUITE_P(
    Trees, TreeTest,
    ::testing::Values(
        TreeCase{"OnlyTheConsole", {{"ttyS0", 4}}, kSerialConsole, {}},
        TreeCase{
            "ConsoleSkippedOthersMoveUp", {{"ttyS0", 4}, {"ttyS1", 4}}, kSerialConsole, {"ttyS1"}},
        TreeCase{"LinesWithoutUartLeftOut", {{"ttyS0", 4}, {"ttyS1", 0}, {"ttyS2"}}, "", {"ttyS0"}},
        TreeCase{"FamiliesInNumberOrder",
                 {{"ttyS3", 4},
                  {"ttyACM0"},
                  {"ttyUSB10"},
                  {"ttyUSB2"},
                  {"ttyS0", 4},
                  {"tty0"},
                  {"ttyUSB1", -1, false},
                  {"ttyUSBx"}},
                 kSerialConsole,
                 {"ttyUSB2", "ttyUSB10", "ttyACM0", "ttyS3"}},
        TreeCase{"NothingPresent", {}, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortMap, AssignedPathsKeepTheirNumbersInATree) {
    test::CFakeDeviceTree tree;
    tree.AddDevice("ttyUSB0");
    tree.AddDevice("ttyUSB1");
    CPortMap map(tree.Tree());
    map.Assign(1, tree.Dev("ttyUSB1"));
    map.Assign(3, "/dev/pts/9");
    // The assignment takes ttyUSB1 out of the automatic list, so COM2 gets ttyUSB0 and no device
    // appears twice. COM3 is listed although the tree has no such device.
    const std::vector<std::pair<unsigned, std::string>> expected{
        {1, tree.Dev("ttyUSB1")}, {2, tree.Dev("ttyUSB0")}, {3, "/dev/pts/9"}};
    EXPECT_EQ(map.Ports(), expected);
}

}  // namespace
}  // namespace vemora
