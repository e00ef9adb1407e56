// SPDX-License-Identifier: MIT
#pragma once
#include <cstdint>
#include <string>

namespace vemora {

// How the model sensor behaves: its readings, its pace and the faults it puts on the line.
struct SSensorOptions {
    double frameRate = 2.0;         // frames per second; 0 = as fast as the line takes them
    double temperature = 36.5;      // degrees Celsius
    double pulse = 72.0;            // beats per minute
    double drift = 0.0;             // largest random step per frame: 0.1 °C and 1 beat/min units
    std::uint64_t alarmEvery = 0;   // every N-th pulse frame too fast, then too slow; 0 = never
    std::uint64_t seed = 1;         // same seed, same options: the same bytes
    double garbageProbability = 0;  // per frame byte: sent as a different random value
    double dropProbability = 0;     // per frame byte: not sent at all
    double extraProbability = 0;    // per frame byte: followed by one random extra byte
    std::uint64_t hangupAfter = 0;  // hang the line up after this many frames; 0 = never
    bool autostart = false;         // stream without waiting for the start command
    std::uint64_t count = 0;        // end after this many frames; 0 = no limit
    // A line that comes and goes, and a sensor that falls quiet (seconds; 0 = never).
    double hangupAfterSeconds = 0;  // hang the line up this long after it appeared
    double comeBackAfter = 0;       // a new line this long after a hang-up; needs a hang-up
    double silenceAfter = 0;        // send nothing once a test has run this long
    double silenceFor = 0;          // and for this long; 0 = until the next start command
    std::string link;               // a symbolic link kept pointing at the current line
};

// Empty when the options make sense, else a message naming the first bad one.
std::string CheckSensorOptions(const SSensorOptions& options);

}  // namespace vemora
