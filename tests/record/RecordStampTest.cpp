// SPDX-License-Identifier: MIT
// The record writes the time each reading was stamped with where it was decoded:
// frames through the real pipeline into a real file, with a clock that counts its
// looks and tells a time no real clock would (so a look of the recorder's own shows).

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "measure/RxPipeline.h"
#include "measure/RxWindowModel.h"
#include "record/CsvFields.h"
#include "record/CsvRecorder.h"

namespace vemora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(RecordStampTest, TheTimeColumnIsTheDecodersStampOneLookPerReading) {
    char folder[] = "/tmp/vemora-stamp-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/record.csv";

    // 2001-09-09: far from today, a step of 7 ms each look.
    const Clock::time_point base{std::chrono::seconds(1000000000)};
    int looks = 0;
    std::vector<Clock::time_point> stamps;
    {
        CCsvRecorder recorder;
        std::string error;
        ASSERT_TRUE(recorder.Open(path, &error)) << error;
        // Sees each reading's stamp on its way to the recorder.
        struct STap final : IReadingSink {
            std::vector<Clock::time_point>& stamps;
            CCsvRecorder& next;
            STap(std::vector<Clock::time_point>& s, CCsvRecorder& n) : stamps(s), next(n) {}
            void OnReading(const SReading& r) override {
                stamps.push_back(r.time);
                next.OnReading(r);
            }
        } tap(stamps, recorder);
        CRxWindowModel model;
        CRxPipeline pipeline(model);
        pipeline.SetReadingSink(&tap);
        pipeline.SetReadingClock([&] { return base + 7ms * looks++; });
        const auto frame = [&](unsigned kind, unsigned raw) {
            for (const unsigned b : {kind, 0xC0u, raw >> 8, raw & 0xFF, 0u}) {
                pipeline.OnPortRxChar(b, 1);
            }
        };
        model.SetTickCount(5000);
        frame(0xFC, 365);  // outside a test: a look each
        frame(0xF0, 72);
        pipeline.m_dwStartTick = 5000;
        for (int i = 0; i < 3; ++i) {
            frame(0xFC, 366);  // three readings in one millisecond of a test: one look
        }
        model.SetTickCount(5001);
        frame(0xF0, 73);     // the next millisecond
        frame(0xF0, 10000);  // shown as nothing: told to nobody, no look
        model.SetTickCount(6001);
        pipeline.m_dwStartTick = 6000;  // another test, at the same elapsed time
        frame(0xFC, 367);
    }
    EXPECT_EQ(looks, 5);
    ASSERT_EQ(stamps.size(), 7u);
    const std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 1 + stamps.size());  // the header, a line per reading
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        SCOPED_TRACE(lines[i + 1]);
        EXPECT_EQ(lines[i + 1].substr(0, lines[i + 1].find(',')),
                  CCsvFields::LocalTimestamp(stamps[i]));
    }
    EXPECT_EQ(stamps[2], stamps[4]);
    EXPECT_NE(stamps[4], stamps[5]);
    EXPECT_NE(stamps[5], stamps[6]);
    ::unlink(path.c_str());
    ::rmdir(folder);
}

// A reading or event nobody stamped gets the time it is written.
TEST(RecordStampTest, AnUnstampedLineTakesTheTimeItIsWritten) {
    char folder[] = "/tmp/vemora-stamp-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/record.csv";
    const auto before = Clock::now();
    {
        CCsvRecorder recorder;
        std::string error;
        ASSERT_TRUE(recorder.Open(path, &error)) << error;
        SReading reading;
        reading.valueText = "36.5";
        recorder.OnReading(reading);
        recorder.OnEvent(SMonitorEvent{});
    }
    const auto after = Clock::now();
    const std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string time = lines[i].substr(0, lines[i].find(','));
        // Local times to the second compare as text.
        EXPECT_LE(time.substr(0, 19), CCsvFields::LocalTimestamp(after).substr(0, 19));
        EXPECT_GE(time.substr(0, 19), CCsvFields::LocalTimestamp(before).substr(0, 19));
    }
    ::unlink(path.c_str());
    ::rmdir(folder);
}

}  // namespace
}  // namespace vemora
