// SPDX-License-Identifier: MIT
#include "measure/RxPipeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string>

#include "measure/RxWindowModel.h"

namespace vemora {
namespace {

// Drives the receive pipeline byte by byte without a window; a model takes the place of the
// receive area, the display texts, the line count and the tick count. Each accepted byte adds
// three characters to the receive text, and the fifth byte of a group has the group decoded, if it
// is a frame, and the text emptied. The pipeline's text and the model's area must stay equal, so
// the tests compare both. The model's counts of updates, writes and queries show what a byte
// caused beyond the text.
constexpr std::string_view kNotice =
    "***The Length of the Text is too long, Emptied Automaticly!!!***\r\n";

class RxPipelineTest : public ::testing::Test {
protected:
    // Feeds bytes on port 1; returns the last result.
    LRESULT Feed(std::initializer_list<unsigned> bytes) {
        LRESULT result = 0;
        for (const unsigned b : bytes) {
            // Earlier results are overwritten, so a test that needs the result of each byte feeds
            // them one at a time, as the pause test does.
            result = m_pipeline.OnPortRxChar(b, 1);
        }
        return result;
    }
    void ExpectShown(std::string_view text) {
        EXPECT_EQ(m_pipeline.m_strRxText, text);
        EXPECT_EQ(m_model.RxAreaText(), text);
    }

    // Must be declared before the pipeline, which is constructed with it. At a width of 30, ten
    // shown bytes fill a line.
    CRxWindowModel m_model{30};
    CRxPipeline m_pipeline{m_model};
};

TEST_F(RxPipelineTest, EveryByteIsShownAsTwoUppercaseHexDigitsAndASpace) {
    for (unsigned b = 0; b <= 0xFF; ++b) {
        // Two digits, a space and the closing null.
        char expected[4];
        std::snprintf(expected, sizeof expected, "%02X ", b);
        // Keeps each byte the first of its group; without the clear, every fifth byte would empty
        // the text.
        m_pipeline.OnButtonRxClear();
        ASSERT_EQ(Feed({b}), 0);
        ASSERT_EQ(m_pipeline.m_strRxText, expected);
        ASSERT_EQ(m_model.RxAreaText(), expected);
    }
    m_pipeline.OnButtonRxClear();
    Feed({0x00, 0xAB, 0xFF, 0x0A});
    ExpectShown("00 AB FF 0A ");
}

struct RejectCase {
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result;
};

// Both ends of the port range are tried from either side. Cut down to a byte, 0x1FC would be 0xFC,
// which starts a temperature frame.
const RejectCase kPortAndByteCases[] = {
    {0x41, 0, -1},
    {0x41, 1, 0},
    {0x41, 16, 0},
    {0x41, 17, -1},
    {0x41, -1, -1},
    {0x41, std::numeric_limits<LPARAM>::min(), -1},
    {0x41, std::numeric_limits<LPARAM>::max(), -1},
    // Only a byte is accepted; a wider value is refused, not cut down to one.
    {0xFF, 1, 0},
    {0x100, 1, -1},
    {0x1FC, 1, -1},
    {std::numeric_limits<WPARAM>::max(), 1, -1},
};

TEST_F(RxPipelineTest, RejectsPortsOutside1To16AndValuesThatAreNoByte) {
    for (const auto& c : kPortAndByteCases) {
        SCOPED_TRACE(std::to_string(c.wParam) + " on " + std::to_string(c.lParam));
        m_pipeline.OnButtonRxClear();
        // Taken after the clear, so that only the byte itself is measured: a refused one must not
        // even ask for the line count.
        const int queries = m_model.LineCountQueries();
        EXPECT_EQ(m_pipeline.OnPortRxChar(c.wParam, c.lParam), c.result);
        if (c.result == 0) {
            EXPECT_EQ(m_pipeline.m_strRxText.size(), 3u);
        } else {
            ExpectShown("");
            EXPECT_EQ(m_model.LineCountQueries(), queries);
        }
    }
}

TEST_F(RxPipelineTest, AFrameIsDecodedAndTheGroupEmptied) {
    m_model.SetTickCount(61000);
    m_pipeline.m_dwStartTick = 1000;
    Feed({0xFC, 0xC0, 0x01, 0x6D});
    ExpectShown("FC C0 01 6D ");
    EXPECT_EQ(m_model.RxAreaUpdates(), 0);
    EXPECT_EQ(Feed({0x00}), 0);
    ExpectShown("");
    EXPECT_EQ(m_model.RxAreaUpdates(), 1);
    EXPECT_EQ(m_model.DisplayText(EDisplaySlot::Temperature), "体温：36.5℃");
    EXPECT_EQ(m_model.DisplayText(EDisplaySlot::TestTime), "1");
    EXPECT_EQ(m_pipeline.m_dwElapsed, 60000u);

    Feed({0xF0, 0xC0, 0x00, 0x48, 0x00});
    EXPECT_EQ(m_model.DisplayText(EDisplaySlot::Pulse), "当前脉率：72 次/分钟");
    EXPECT_EQ(m_model.RxAreaUpdates(), 2);
}

TEST_F(RxPipelineTest, AGroupThatIsNoFrameIsEmptiedWithoutDisplayChanges) {
    Feed({0x12, 0x34, 0x56, 0x78, 0x9A});
    ExpectShown("");
    EXPECT_EQ(m_model.RxAreaUpdates(), 1);
    EXPECT_EQ(m_model.DisplayWrites(), 0);
}

TEST_F(RxPipelineTest, AShiftedStreamStaysShiftedUntilAClear) {
    Feed({0x00});  // one stray byte
    for (int i = 0; i < 4; ++i) {
        Feed({0xFC, 0xC0, 0x01, 0x6D, 0x00});
    }
    EXPECT_EQ(m_model.DisplayWrites(), 0);
    m_pipeline.OnButtonRxClear();
    Feed({0xFC, 0xC0, 0x01, 0x6D, 0x00});
    EXPECT_EQ(m_model.DisplayText(EDisplaySlot::Temperature), "体温：36.5℃");
}

TEST_F(RxPipelineTest, ClearMidGroupDiscardsThePartialGroup) {
    Feed({0xFC, 0xC0, 0x01});
    m_pipeline.OnButtonRxClear();
    ExpectShown("");
    Feed({0xFC, 0xC0, 0x00, 0x05, 0x00});
    EXPECT_EQ(m_model.DisplayText(EDisplaySlot::Temperature), "体温：0.5℃");
    ExpectShown("");
}

TEST_F(RxPipelineTest, PauseDropsBytesAndTwoClicksResume) {
    Feed({0xFC, 0xC0});
    m_pipeline.OnButtonRxPause();
    EXPECT_EQ(m_pipeline.m_bRxPaused, TRUE);
    EXPECT_EQ(m_model.RxPauseCaption(), "继续显示");
    for (const unsigned b : {0x01u, 0x6Du}) {
        EXPECT_EQ(Feed({b}), -1);
    }
    ExpectShown("FC C0 ");

    m_pipeline.OnButtonRxPause();
    EXPECT_EQ(m_pipeline.m_bRxPaused, FALSE);
    EXPECT_EQ(m_model.RxPauseCaption(), "停止显示");
    // Collection goes on after the bytes already collected.
    Feed({0x00, 0x39, 0x00});
    EXPECT_EQ(m_model.DisplayText(EDisplaySlot::Temperature), "体温： 5.7℃");
}

// What the receive text is after one more byte.
enum class After { kAppended, kByteOnly, kNoticeAndByte };

struct AutoClearCase {
    int lines;    // the area's line count before the byte
    bool forced;  // forced count, or real text wrapped at 30 characters
    int check;
    After after;
    // How often this one byte makes the pipeline ask for the line count: once when the check is
    // zero, twice otherwise.
    int lineQueries;
};

// Rule A acts from 4000 lines up when the check is nonzero and empties the text before the byte is
// added. Rule B acts from 4001 lines up and puts the notice in place of the text. Rule A goes
// first, so both never act on one byte.
const AutoClearCase kAutoClearCases[] = {
    {4000, false, 1, After::kByteOnly, 2},       // rule A
    {4000, false, 0, After::kAppended, 1},       // no rule; only rule B asks the count
    {4000, false, 2, After::kByteOnly, 2},       // any nonzero check counts
    {3999, false, 1, After::kAppended, 2},       // below the limit
    {4001, false, 1, After::kByteOnly, 2},       // rule A; the emptied area keeps B quiet
    {4001, false, 0, After::kNoticeAndByte, 1},  // rule B
    {4000, true, 1, After::kByteOnly, 2},        // forced count: rule A
    {4000, true, 0, After::kAppended, 1},        // forced count: no rule
    {4001, true, 1, After::kByteOnly, 2},        // forced count: rule A only
    {4001, true, 0, After::kNoticeAndByte, 1},   // forced count: rule B
};

TEST_F(RxPipelineTest, AutoClearRulesAtTheLineLimit) {
    for (const auto& c : kAutoClearCases) {
        SCOPED_TRACE(std::to_string(c.lines) + (c.forced ? " forced" : " text") + " check " +
                     std::to_string(c.check));
        // The area shows the receive text, as after the start handler's exchange.
        std::string before;
        if (!c.forced) {
            // Ten times three characters fill a line of 30 exactly, so 4000 lines are 120000
            // characters with no line begun after them.
            for (int i = 0; i < c.lines * 10; ++i) {
                before += "AB ";
            }
        }
        m_pipeline.m_strRxText = before;
        // Replacing the text whole also ends a line count forced by the previous case, so this
        // must come before ForceLineCount.
        m_model.UpdateRxArea(before);
        if (c.forced) {
            m_model.ForceLineCount(c.lines);
        }
        ASSERT_EQ(m_model.GetRxAreaLineCount(), c.lines);
        m_model.SetRxAutoClearCheck(c.check);

        // Taken after the assertion above, whose own look at the line count is a query too.
        const int queries = m_model.LineCountQueries();
        EXPECT_EQ(Feed({0xFC}), 0);
        EXPECT_EQ(m_model.LineCountQueries() - queries, c.lineQueries);
        const std::string expected = c.after == After::kAppended   ? before + "FC "
                                     : c.after == After::kByteOnly ? std::string("FC ")
                                                                   : std::string(kNotice) + "FC ";
        ExpectShown(expected);
    }
}

TEST_F(RxPipelineTest, AfterTheOverflowNoticeFramesWaitForAClear) {
    m_model.ForceLineCount(4001);
    Feed({0x01});
    EXPECT_EQ(m_pipeline.m_strRxText.size(), 69u);
    EXPECT_EQ(m_pipeline.m_strRxText.substr(0, 66), kNotice);
    for (int i = 0; i < 3; ++i) {
        Feed({0xFC, 0xC0, 0x01, 0x6D, 0x00});
    }
    EXPECT_EQ(m_model.DisplayWrites(), 0);
    EXPECT_EQ(m_pipeline.m_strRxText.size(), 69u + 45u);
    EXPECT_EQ(m_model.RxAreaText(), m_pipeline.m_strRxText);

    m_pipeline.OnButtonRxClear();
    Feed({0xFC, 0xC0, 0x01, 0x6D, 0x00});
    EXPECT_EQ(m_model.DisplayText(EDisplaySlot::Temperature), "体温：36.5℃");
    ExpectShown("");
}

TEST_F(RxPipelineTest, DecodeSensorFrameUsesTheSharedTickMembers) {
    m_pipeline.m_dwStartTick = 0xFFFFF000u;
    m_model.SetTickCount(0x10000u);  // after the wrap
    m_pipeline.DecodeSensorFrame("F0 C0 00 3B 00 ");
    EXPECT_EQ(m_pipeline.m_dwElapsed, 0x11000u);
    EXPECT_EQ(m_model.DisplayText(EDisplaySlot::TestTime), "1");
    EXPECT_EQ(m_model.DisplayText(EDisplaySlot::Alarm), "***心率过缓***");
}

}  // namespace
}  // namespace vemora
