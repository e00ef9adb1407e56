// SPDX-License-Identifier: MIT
#pragma once
// The one home of the topic layout: PREFIX/BED/COMn/{status,reading,event}.

#include <string>
#include <string_view>

namespace vemora {

enum class EMqttTopic {
    Port,  // PREFIX/BED/COMn, the level the others hang below
    Status,
    Reading,
    Event
};

std::string MqttTopic(std::string_view prefix, std::string_view bed, unsigned port,
                      EMqttTopic leaf);

}  // namespace vemora
