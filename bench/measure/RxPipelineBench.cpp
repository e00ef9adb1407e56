// SPDX-License-Identifier: MIT
// Bytes per second through the receive pipeline against the in-memory window:
// a stream of sensor frames (also told to a sink, each reading stamped), and random
// bytes. Prints figures only.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "measure/RxPipeline.h"
#include "measure/RxWindowModel.h"

namespace {

using vemora::CRxPipeline;
using vemora::CRxWindowModel;

// Not a multiple of five, so the frame stream stops at 13107 frames, 65535 bytes, one short of
// this size.
constexpr std::size_t kStreamBytes = 64 * 1024;

std::vector<std::uint8_t> FrameStream() {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kStreamBytes);
    for (unsigned i = 0; bytes.size() + 5 <= kStreamBytes; ++i) {
        // Even frames carry 350 to 378 under 0xFC, odd ones 41 to 119 under 0xF0. The reading goes
        // high byte first: 350 is 0x015E, sent as 01 5E.
        const std::uint8_t kind = i % 2 ? 0xF0 : 0xFC;
        const unsigned reading = i % 2 ? 40 + i % 80 : 350 + i % 30;
        bytes.insert(bytes.end(), {kind, 0xC0, static_cast<std::uint8_t>(reading >> 8),
                                   static_cast<std::uint8_t>(reading & 0xFF), 0x00});
    }
    return bytes;
}

std::vector<std::uint8_t> RandomStream() {
    // The fixed seed gives each run the same bytes, so figures from two builds can be compared.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> bytes(kStreamBytes);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(byte(random));
    }
    return bytes;
}

// Takes each reading as a record would, without the file.
class CValueSink final : public vemora::IReadingSink {
public:
    void OnReading(const vemora::SReading& reading) override {
        benchmark::DoNotOptimize(reading.value);
        benchmark::DoNotOptimize(reading.time);
    }
};

// toSink: readings told to a sink outside a test, where each one is stamped on its own.
void Run(benchmark::State& state, const std::vector<std::uint8_t>& bytes, bool toSink = false) {
    CRxWindowModel model(60);
    model.SetRxAutoClearCheck(1);
    model.SetTickCount(90000);
    CRxPipeline pipeline(model);
    pipeline.m_dwStartTick = toSink ? 0 : 1000;
    CValueSink sink;
    if (toSink) {
        pipeline.SetReadingSink(&sink);
    }
    for (auto _ : state) {
        for (const std::uint8_t b : bytes) {
            benchmark::DoNotOptimize(pipeline.OnPortRxChar(b, 1));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
}

void BM_RxPipelineFrames(benchmark::State& state) {
    Run(state, FrameStream());
}
void BM_RxPipelineRandomBytes(benchmark::State& state) {
    Run(state, RandomStream());
}

void BM_RxPipelineFramesToASink(benchmark::State& state) {
    Run(state, FrameStream(), true);
}

BENCHMARK(BM_RxPipelineFrames);
BENCHMARK(BM_RxPipelineFramesToASink);
BENCHMARK(BM_RxPipelineRandomBytes);

}  // namespace

BENCHMARK_MAIN();
