// SPDX-License-Identifier: MIT
#include "serial/UucpLock.h"

#include <gtest/gtest.h>

#include <string>

namespace vemora {
namespace {

struct NameCase {
    const char* name;
    const char* path;
    const char* file;
};

class LockNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(LockNameTest, NamesTheFileAfterThePathBelowDev) {
    EXPECT_EQ(CUucpLock::FileName(GetParam().path), GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(Paths, LockNameTest,
                         ::testing::Values(NameCase{"UsbAdapter", "/dev/ttyUSB0", "LCK..ttyUSB0"},
                                           NameCase{"PseudoTerminal", "/dev/pts/3", "LCK..pts_3"},
                                           NameCase{"OutsideDev", "/tmp/x/ttyS1",
                                                    "LCK..tmp_x_ttyS1"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vemora
