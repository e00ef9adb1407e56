// SPDX-License-Identifier: MIT
// Arbitrary texts, and groups formed from arbitrary bytes, through the decoder's
// entry point. Groups formed from bytes are checked against their numeric meaning.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "measure/RxPipeline.h"
#include "measure/RxWindowModel.h"

namespace {

using vemora::CRxPipeline;
using vemora::CRxWindowModel;

// Drives the frame decoder with fuzz data as one whole text, as 15-character slices and as
// hexadecimal groups made from five bytes. The first two can only reveal crashes; for the third
// the bytes are known, so the labels are compared with an independent calculation. The "?" is put
// into the labels first, to tell an untouched label from one set to empty.
constexpr std::string_view kUntouched = "?";

void Require(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

// A frame from five bytes, as the pipeline would group it.
void CheckByteGroup(const std::uint8_t* b) {
    CRxWindowModel model;
    CRxPipeline pipeline(model);
    for (const auto id : {vemora::EDisplaySlot::Temperature, vemora::EDisplaySlot::Pulse,
                          vemora::EDisplaySlot::Alarm}) {
        model.SetDisplayText(id, kUntouched);
    }
    char group[32];
    std::snprintf(group, sizeof group, "%02X %02X %02X %02X %02X ", b[0], b[1], b[2], b[3], b[4]);
    pipeline.DecodeSensorFrame(group);

    const bool frame = (b[0] == 0xFC || b[0] == 0xF0) && b[1] == 0xC0;
    const unsigned r = (b[2] << 8) | b[3];
    if (!frame) {
        Require(model.DisplayWrites() == 3);
        return;
    }
    const auto resultId =
        b[0] == 0xFC ? vemora::EDisplaySlot::Temperature : vemora::EDisplaySlot::Pulse;
    Require(model.DisplayText(resultId).empty() == (r >= 10000));
    Require(model.DisplayText(vemora::EDisplaySlot::TestTime) == "0");
    const std::string_view alarm = model.DisplayText(vemora::EDisplaySlot::Alarm);
    if (b[0] == 0xFC || r == 60 || r == 99 || r >= 10000) {
        Require(alarm == kUntouched);
    } else if (r < 60) {
        Require(alarm == vemora::CSensorFrameDecoder::kAlarmTooSlow);
    } else if (r < 99) {
        Require(alarm.empty());
    } else {
        Require(alarm == vemora::CSensorFrameDecoder::kAlarmTooFast);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CRxWindowModel model;
    CRxPipeline pipeline(model);
    pipeline.m_dwStartTick = size > 0 ? data[0] : 0;
    pipeline.DecodeSensorFrame(text);
    for (std::size_t i = 0; i + 15 <= size; i += 15) {
        pipeline.DecodeSensorFrame(text.substr(i, 15));
    }
    for (std::size_t i = 0; i + 5 <= size; i += 5) {
        CheckByteGroup(data + i);
    }
    return 0;
}
