// SPDX-License-Identifier: MIT
#include "publish/MqttTopic.h"

#include "platform/core/PortName.h"

namespace vemora {

std::string MqttTopic(std::string_view prefix, std::string_view bed, unsigned port,
                      EMqttTopic leaf) {
    std::string topic;
    topic.reserve(prefix.size() + bed.size() + 16);
    topic.append(prefix).append("/").append(bed).append("/");
    AppendPortName(topic, port);
    switch (leaf) {
        case EMqttTopic::Port:
            break;
        case EMqttTopic::Status:
            topic += "/status";
            break;
        case EMqttTopic::Reading:
            topic += "/reading";
            break;
        case EMqttTopic::Event:
            topic += "/event";
            break;
    }
    return topic;
}

}  // namespace vemora
