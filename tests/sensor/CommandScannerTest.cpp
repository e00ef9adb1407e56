// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sensor/CommandScanner.h"

namespace vemora {
namespace {

using ECommand = CCommandScanner::ECommand;

struct SCase {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::vector<ECommand> expected;  // the commands found, in order
};

// Test names, not byte dumps, in the listings.
void PrintTo(const SCase& c, std::ostream* os) {
    *os << c.name;
}

// Feeds one scanner byte by byte, so a half-matched command carries over within a case, while the
// next case starts with a fresh scanner.
std::vector<ECommand> ScanAll(const std::vector<std::uint8_t>& bytes) {
    CCommandScanner scanner;
    std::vector<ECommand> found;
    for (const std::uint8_t b : bytes) {
        if (const ECommand c = scanner.Feed(b); c != ECommand::None) {
            found.push_back(c);
        }
    }
    return found;
}

class CommandScannerCases : public ::testing::TestWithParam<SCase> {};

TEST_P(CommandScannerCases, FindsExactlyTheCommands) {
    EXPECT_EQ(ScanAll(GetParam().bytes), GetParam().expected);
}

const ECommand S = ECommand::Start;
const ECommand T = ECommand::Stop;

// The broken streams fix how matching recovers. In F0 F0 F0 C1 B1 a repeated F0 must count as a
// new beginning, or the Stop would be lost; F0 C0 F0 C0 B0 needs the same after two matched bytes.
// The last byte must also fit the middle one: C0 goes with B0 and C1 with B1, so F0 C0 B1 is
// nothing. A pulse frame begins F0 C0 like a Start, and only its third byte, 00, tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Streams, CommandScannerCases,
    ::testing::Values(
        SCase{"Empty", {}, {}}, SCase{"Start", {0xF0, 0xC0, 0xB0}, {S}},
        SCase{"Stop", {0xF0, 0xC1, 0xB1}, {T}},
        SCase{"StartThenStop", {0xF0, 0xC0, 0xB0, 0xF0, 0xC1, 0xB1}, {S, T}},
        SCase{"GarbageAround", {0x00, 0xFF, 0x0D, 0xF0, 0xC0, 0xB0, 0x0A, 0x13}, {S}},
        SCase{"RepeatedLeadByte", {0xF0, 0xF0, 0xF0, 0xC1, 0xB1}, {T}},
        SCase{"BrokenThenWhole", {0xF0, 0xC0, 0xF0, 0xC0, 0xB0}, {S}},
        SCase{"MixedHalves", {0xF0, 0xC0, 0xB1, 0xF0, 0xC1, 0xB0}, {}},
        SCase{"Prefixes", {0xF0, 0xC0, 0xC0, 0xB0, 0xC1, 0xB1}, {}},
        SCase{"FramesAreNotCommands", {0xFC, 0xC0, 0x01, 0x6D, 0x2A, 0xF0, 0xC0, 0x00, 0x48}, {}},
        SCase{"BackToBackStarts", {0xF0, 0xC0, 0xB0, 0xF0, 0xC0, 0xB0}, {S, S}},
        SCase{"TailOfOneIsNoHeadOfNext", {0xF0, 0xC0, 0xB0, 0xC0, 0xB0}, {S}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vemora
