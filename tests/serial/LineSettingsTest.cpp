// SPDX-License-Identifier: MIT
#include "serial/LineSettings.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <cerrno>
#include <optional>
#include <string>

namespace vemora {
namespace {

// Checks that a settings text is either read in full or rejected, and that the values read end up
// in a termios record. Both halves are tables: a case gives a text with its expected outcome, and
// the test body hands the text to Parse and compares. The framing half goes on to ApplyFraming and
// then ApplySpeed on a plain record, so it needs no device. Rejected texts leave the numbers at
// zero, as these are compared just for accepted ones.
struct ParseCase {
    const char* text;
    bool ok;
    UINT baud = 0;
    char parity = 0;
    UINT data = 0;
    UINT stop = 0;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, ReadsTheSettingsTextOrRejectsIt) {
    const ParseCase& c = GetParam();
    const auto s = CLineSettings::Parse(c.text);
    ASSERT_EQ(s.has_value(), c.ok) << c.text;
    if (c.ok) {
        EXPECT_EQ(s->Baud(), c.baud);
        EXPECT_EQ(s->Parity(), c.parity);
        EXPECT_EQ(s->DataBits(), c.data);
        EXPECT_EQ(s->StopBits(), c.stop);
    }
}

// The accepted texts show that key order and double spaces do not matter and that a lower-case
// parity comes back as a capital: 'e' is read as 'E'. A key given twice is rejected even when both
// values agree.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseTest,
    ::testing::Values(ParseCase{"baud=9600 parity=N data=8 stop=1", true, 9600, 'N', 8, 1},
                      ParseCase{"baud=57600 parity=e data=7 stop=2", true, 57600, 'E', 7, 2},
                      ParseCase{"stop=1 data=5 parity=S baud=110", true, 110, 'S', 5, 1},
                      ParseCase{"baud=9600  parity=M data=6 stop=1", true, 9600, 'M', 6, 1},
                      ParseCase{"baud=9600 parity=X data=8 stop=1", false},
                      ParseCase{"baud=0 parity=N data=8 stop=1", false},
                      ParseCase{"baud=-9600 parity=N data=8 stop=1", false},
                      ParseCase{"baud=99999999999 parity=N data=8 stop=1", false},
                      ParseCase{"baud=9600 parity=N data=9 stop=1", false},
                      ParseCase{"baud=9600 parity=N data=8 stop=3", false},
                      ParseCase{"baud=9600 parity=N data=8", false},
                      ParseCase{"baud=9600 baud=9600 parity=N data=8 stop=1", false},
                      ParseCase{"baud=9600 parity=NN data=8 stop=1", false},
                      ParseCase{"baud=9600 parity=N data=8 stop=1 xon=on", false},
                      ParseCase{"baud=96x0 parity=N data=8 stop=1", false}, ParseCase{"", false}));

struct FramingCase {
    const char* text;
    tcflag_t size;
    tcflag_t parity;
    bool twoStops;
    speed_t speed;
};

class FramingTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(FramingTest, GivesARawLineWithTheFramingAndNoFlowControl) {
    const FramingCase& c = GetParam();
    termios t{};
    // The record starts with flags the result must not keep, so settings merely added to the old
    // ones would fail: from PARENB and CS5, "parity=N data=8" must end with CS8 and no parity bit.
    t.c_cflag = CRTSCTS | PARENB | CS5;
    t.c_iflag = IXON | IXOFF | ICRNL;
    t.c_lflag = ICANON | ECHO | ISIG;
    const auto s = CLineSettings::Parse(c.text);
    ASSERT_TRUE(s.has_value());
    s->ApplyFraming(t);
    ASSERT_EQ(s->ApplySpeed(t), 0);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    // CMSPAR makes the parity bit constant: together with PARODD it is mark, without PARODD space.
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.parity);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
}

INSTANTIATE_TEST_SUITE_P(
    Framings, FramingTest,
    ::testing::Values(
        FramingCase{"baud=9600 parity=N data=8 stop=1", CS8, 0, false, B9600},
        FramingCase{"baud=19200 parity=E data=7 stop=1", CS7, PARENB, false, B19200},
        FramingCase{"baud=57600 parity=O data=6 stop=2", CS6, PARENB | PARODD, true, B57600},
        FramingCase{"baud=1200 parity=M data=5 stop=1", CS5, PARENB | PARODD | CMSPAR, false,
                    B1200},
        FramingCase{"baud=115200 parity=S data=8 stop=2", CS8, PARENB | CMSPAR, true, B115200}));

TEST(LineSettings, ARateWithoutATerminalCodeIsRejectedWhenApplied) {
    const auto s = CLineSettings::Parse("baud=12345 parity=N data=8 stop=1");
    ASSERT_TRUE(s.has_value());  // the text itself is fine
    termios t{};
    EXPECT_EQ(s->ApplySpeed(t), EINVAL);
}

}  // namespace
}  // namespace vemora
