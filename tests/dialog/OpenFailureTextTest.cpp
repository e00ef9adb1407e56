// SPDX-License-Identifier: MIT
#include "dialog/OpenFailureText.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/FakeDeviceTree.h"

namespace vemora {
namespace {

// Checks when the hint for a device advises joining its group. Each case sets a mode on a fake
// ttyUSB0, looks up the file's real group and owner, and expects the fitting name in the hint.
// Only 0660 gives the group both reading and writing; 0640 and 0620 each lack one and 0600 lacks
// both, so there the hint must name the owner and a udev rule instead.
struct HintCase {
    const char* name;
    mode_t mode;
    bool joinGroup;  // else: who may, and who can grant access
};

class PermissionHintTest : public ::testing::TestWithParam<HintCase> {};

TEST_P(PermissionHintTest, SuggestsAGroupOnlyWhenThatGroupMayReadAndWrite) {
    const HintCase& c = GetParam();
    test::CFakeDeviceTree tree;
    tree.AddDevice("ttyUSB0");
    const std::string path = tree.Dev("ttyUSB0");
    // chmod sets the bits exactly as given, whereas a mode passed at creation would be cut by the
    // umask.
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    const group* g = ::getgrgid(info.st_gid);
    const passwd* owner = ::getpwuid(info.st_uid);
    // An id without an entry in the user or group database gives null, which would leave no name
    // to compare.
    ASSERT_NE(g, nullptr);
    ASSERT_NE(owner, nullptr);

    const QString hint = COpenFailureText::PermissionHint(QString::fromStdString(path));
    if (c.joinGroup) {
        EXPECT_TRUE(hint.contains(QStringLiteral("Join the group '%1'").arg(g->gr_name)))
            << hint.toStdString();
    } else {
        EXPECT_FALSE(hint.contains(QStringLiteral("Join"))) << hint.toStdString();
        EXPECT_TRUE(hint.contains(QStringLiteral("owner '%1'").arg(owner->pw_name)))
            << hint.toStdString();
        EXPECT_TRUE(hint.contains(QStringLiteral("udev rule"))) << hint.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, PermissionHintTest,
                         ::testing::Values(HintCase{"OwnerOnly", 0600, false},
                                           HintCase{"GroupReadsOnly", 0640, false},
                                           HintCase{"GroupWritesOnly", 0620, false},
                                           HintCase{"GroupReadsAndWrites", 0660, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no file there is no owning group to read, so the hint must not suggest one.
TEST(PermissionHint, AMissingDeviceGetsNoGroup) {
    const QString hint = COpenFailureText::PermissionHint(QStringLiteral("/dev/vemora-none"));
    EXPECT_FALSE(hint.contains(QStringLiteral("Join"))) << hint.toStdString();
}

}  // namespace
}  // namespace vemora
