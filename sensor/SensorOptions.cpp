// SPDX-License-Identifier: MIT
#include "sensor/SensorOptions.h"

#include <cmath>

namespace vemora {
namespace {

// NaN fails both comparisons, so it is refused along with the out-of-range values.
bool InRange(double value, double low, double high) {
    return value >= low && value <= high;
}

}  // namespace

// Returns at the first failed check. The ranges come first, so the comparisons with zero at the
// end meet no NaN or negative value.
std::string CheckSensorOptions(const SSensorOptions& o) {
    // 0 is allowed and means unpaced; the upper end gives a period of 10000 ns.
    if (!InRange(o.frameRate, 0.0, 100000.0)) {
        return "frame rate must be from 0 to 100000 frames per second";
    }
    // Readings are sent in tenths as 16 bits, and 6553.5 degrees gives exactly 65535.
    if (!InRange(o.temperature, 0.0, 6553.5)) {
        return "temperature must be from 0 to 6553.5 degrees";
    }
    if (!InRange(o.pulse, 0.0, 65535.0)) {
        return "pulse must be from 0 to 65535 beats per minute";
    }
    if (!InRange(o.drift, 0.0, 1000.0)) {
        return "drift must be from 0 to 1000";
    }
    if (!InRange(o.garbageProbability, 0.0, 1.0) || !InRange(o.dropProbability, 0.0, 1.0) ||
        !InRange(o.extraProbability, 0.0, 1.0)) {
        return "fault probabilities must be from 0 to 1";
    }
    // A day also keeps the comeback delay within an int when it is turned into milliseconds:
    // 86400000.
    constexpr double kDay = 86400.0;
    if (!InRange(o.hangupAfterSeconds, 0.0, kDay) || !InRange(o.comeBackAfter, 0.0, kDay) ||
        !InRange(o.silenceAfter, 0.0, kDay) || !InRange(o.silenceFor, 0.0, kDay)) {
        return "times must be from 0 to 86400 seconds";
    }
    // Either kind of hang-up will do, after a number of frames or after a time.
    if (o.comeBackAfter > 0.0 && o.hangupAfter == 0 && o.hangupAfterSeconds == 0.0) {
        return "--come-back-after needs --hangup-after";
    }
    if (o.silenceFor > 0.0 && o.silenceAfter == 0.0) {
        return "--silence-for needs --silence-after";
    }
    return {};
}

}  // namespace vemora
