// SPDX-License-Identifier: MIT
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "sensor/SensorOptions.h"

namespace vemora {

// What vemora-sensor was asked to do.
struct SSensorInvocation {
    enum class EAction { Run, Help, Version };
    EAction action = EAction::Run;
    SSensorOptions options;
    std::string device;  // empty: make a pseudo-terminal
    unsigned baud = 0;   // 0: leave the device's speed as it is
};

// Reads vemora-sensor's arguments; any mistake gives a message and no invocation.
class CSensorCommandLine {
public:
    // args without the program name; "--opt value" and "--opt=value" both work.
    static std::optional<SSensorInvocation> Parse(const std::vector<std::string>& args,
                                                  std::string* error);
    static std::string Usage();
};

}  // namespace vemora
