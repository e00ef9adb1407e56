// SPDX-License-Identifier: MIT
#include "measure/RxWindowModel.h"

#include <gtest/gtest.h>

#include <string>

namespace vemora {
namespace {

// Checks the model that takes the place of the window: a receive area with line wrapping, and
// display texts kept by id. Edits go through a selection and then a replacement of it, as on an
// edit control. The line count follows from the text and the width, where 0 means no wrapping,
// unless a count is forced.
struct LineCase {
    int width;
    std::string text;
    int lines;
};

// A line that is exactly full opens no new one: at width 3, "abc" is one line and "abcdefg" is 3 +
// 3 + 1, so three. At width 2, the text with two breaks gives "ab", an empty line, then "ab", "cd"
// and "e".
const LineCase kLineCases[] = {
    {0, "", 1},
    {10, "", 1},
    {0, "abcdefghijklmnopqrstuvwxyz", 1},
    {3, "abc", 1},
    {3, "abcd", 2},
    {3, "abcdefg", 3},
    {3, "abc\r\n", 2},       // the line after a break counts even when empty
    {3, "abcdef\r\nab", 3},  // '\r' takes no room
    {2, "ab\r\n\r\nabcde", 5},
    {4, "\n\n", 3},
    {0, "***notice***\r\nFC ", 2},
    {30, std::string(120000, 'x'), 4000},
    {30, std::string(120001, 'x'), 4001},
};

TEST(RxWindowModel, LineCountWrapsAtTheWidthWhetherSetWholeOrAppended) {
    for (const auto& c : kLineCases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + " text " + c.text.substr(0, 20));
        CRxWindowModel whole(c.width);
        whole.UpdateRxArea(c.text);
        EXPECT_EQ(whole.GetRxAreaLineCount(), c.lines);

        CRxWindowModel appended(c.width);
        for (const char ch : c.text) {
            // An empty selection at the end turns the replacement into an append. Going by single
            // characters also splits "\r\n" over two calls, which must not change the count.
            const int n = appended.GetRxAreaTextLength();
            appended.SetRxAreaSel(n, n, FALSE);
            appended.ReplaceRxAreaSel(std::string_view(&ch, 1), FALSE);
        }
        EXPECT_EQ(appended.RxAreaText(), c.text);
        EXPECT_EQ(appended.GetRxAreaLineCount(), c.lines);
    }
}

struct EditCase {
    std::string initial;
    int start;
    int end;
    std::string insert;
    std::string result;
    int lines;  // at width 4
};

// At width 4, "abcdefXY" is 4 + 4, two lines. A selection from -1 to -1 also puts the text at the
// end.
const EditCase kEditCases[] = {
    {"abcdef", 6, 6, "XY", "abcdefXY", 2}, {"abcdef", 0, 0, "XY", "XYabcdef", 2},
    {"abcdef", 2, 4, "\n", "ab\nef", 2},  // a replaced selection counts again
    {"abcdef", 4, 2, "", "abef", 1},      // reversed ends are ordered
    {"abc", 99, 99, "d", "abcd", 1},      // past the end means the end
    {"abc", -1, -1, "d", "abcd", 1},
};

TEST(RxWindowModel, ReplaceSelEditsAtTheSelection) {
    for (const auto& c : kEditCases) {
        SCOPED_TRACE(c.initial + " [" + std::to_string(c.start) + "," + std::to_string(c.end) +
                     ")");
        CRxWindowModel model(4);
        model.UpdateRxArea(c.initial);
        model.SetRxAreaSel(c.start, c.end, FALSE);
        model.ReplaceRxAreaSel(c.insert, FALSE);
        EXPECT_EQ(model.RxAreaText(), c.result);
        EXPECT_EQ(model.GetRxAreaTextLength(), static_cast<int>(c.result.size()));
        EXPECT_EQ(model.GetRxAreaLineCount(), c.lines);
    }
}

TEST(RxWindowModel, ForcedLineCountHoldsUntilTheTextIsReplacedWhole) {
    CRxWindowModel model;
    model.ForceLineCount(4001);
    model.SetRxAreaSel(0, 0, FALSE);
    model.ReplaceRxAreaSel("AB ", FALSE);
    EXPECT_EQ(model.GetRxAreaLineCount(), 4001);
    model.UpdateRxArea("");
    EXPECT_EQ(model.GetRxAreaLineCount(), 1);
    model.ForceLineCount(7);
    // Dropping the forced count leaves the text alone, so the empty area's single line counts
    // again.
    model.ForceLineCount(std::nullopt);
    EXPECT_EQ(model.GetRxAreaLineCount(), 1);
    // One for each GetRxAreaLineCount call above, whether the count was forced or not.
    EXPECT_EQ(model.LineCountQueries(), 3);
}

TEST(RxWindowModel, KeepsDisplayTextsByIdAndCountsWrites) {
    CRxWindowModel model;
    EXPECT_EQ(model.DisplayText(EDisplaySlot::Temperature), "");
    model.SetDisplayText(EDisplaySlot::Temperature, "体温：36.5℃");
    model.SetDisplayText(EDisplaySlot::Alarm, "a");
    model.SetDisplayText(EDisplaySlot::Alarm, "");
    EXPECT_EQ(model.DisplayText(EDisplaySlot::Temperature), "体温：36.5℃");
    EXPECT_EQ(model.DisplayText(EDisplaySlot::Alarm), "");
    EXPECT_EQ(model.DisplayText(EDisplaySlot::Pulse), "");
    EXPECT_EQ(model.DisplayWrites(), 3);
}

}  // namespace
}  // namespace vemora
