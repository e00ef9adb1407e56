// SPDX-License-Identifier: MIT
#include "serial/CommReport.h"

#include <gtest/gtest.h>

#include <string>

namespace vemora {
namespace {

// Checks that FormatCommReport puts an error text between a warning that names the failed call and
// a line with the port, within kCommReportBufferSize. One parameterised test builds the expected
// head and tail and requires both to be whole in every report. A text that fits must come through
// unchanged, while a longer one must end in dots and still use the buffer up to a character
// boundary.
struct ReportCase {
    const char* name;
    const char* call;
    std::string text;
    UINT port;
};

// Adds 300 bytes in two-byte characters. A one-byte prefix moves every lead byte from an even to
// an odd offset.
std::string TwoByteText(std::string prefix) {
    for (int i = 0; i < 150; ++i) {
        prefix += "\xC3\xA9";
    }
    return prefix;
}

class CommReportTest : public ::testing::TestWithParam<ReportCase> {};

// Whole UTF-8 sequences only: every lead byte has its continuation bytes.
bool IsWholeUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes.
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        // Must come before the inner loop, which would otherwise read past the end of a string cut
        // inside a character.
        if (i + n > s.size()) {
            return false;
        }
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += n;
    }
    return true;
}

TEST_P(CommReportTest, FitsTheBufferAndKeepsFrameAndPortLine) {
    const ReportCase& c = GetParam();
    const std::string report = FormatCommReport(c.call, c.text, c.port);
    const std::string head =
        std::string("WARNING:  ") + c.call + " Failed with the following error: \n";
    const std::string tail = "\nPort: " + std::to_string(c.port) + "\n";
    EXPECT_LT(report.size(), kCommReportBufferSize);
    EXPECT_EQ(report.rfind(head, 0), 0u);
    // Keeps the subtraction in the next check from wrapping.
    ASSERT_GE(report.size(), tail.size());
    EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
    EXPECT_TRUE(IsWholeUtf8(report));
    // Strictly less, as one byte is kept for the terminating zero.
    if (head.size() + c.text.size() + tail.size() < kCommReportBufferSize) {
        EXPECT_EQ(report, head + c.text + tail);
    } else {
        EXPECT_NE(report.find("...\nPort: "), std::string::npos);
        // Full, but for the bytes of a character that would not fit whole.
        EXPECT_LE(report.size(), kCommReportBufferSize - 1);
        // A character has at most four bytes, so leaving out one that does not fit wastes at most
        // three.
        EXPECT_GE(report.size() + 3, kCommReportBufferSize - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reports, CommReportTest,
    ::testing::Values(ReportCase{"Short", "SetCommMask()", "Invalid argument", 1},
                      ReportCase{"Empty", "ReadFile()", "", 16},
                      ReportCase{"Long", "WriteFile()", std::string(500, 'x'), 3},
                      // Two-byte characters, shifted by one byte: one of the two
                      // cuts falls inside a character.
                      ReportCase{"LongUtf8", "GetCommState()", TwoByteText(""), 12},
                      ReportCase{"LongUtf8Shifted", "GetCommState()", TwoByteText("a"), 12}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vemora
